/*
 * Holds the built-in program list as one shared table and finds entries in it by a linear search.
 */
#include "install/catalogue.hpp"

#include "main/icon.hpp"

namespace quillmarsh {

const std::vector<CatalogueEntry>& BUILTIN_CATALOGUE() {
    // Built on the first call and unchanged afterwards, so the pointers find_catalogue_entry
    // returns stay valid while the program runs.
    static const std::vector<CatalogueEntry> catalogue{
        CatalogueEntry{
            "morvia",
            "Morvia",
            "Texture painting for 3D models",
            "Paint textures directly on your 3D models: layers, masks, materials, graphs, baking "
            "and export to every common format.",
            "morvia-app.exe",
            PROGRAM_ICON_PNG(),
        },
    };
    return catalogue;
}

const CatalogueEntry* find_catalogue_entry(const std::string& id) {
    for (const auto& entry : BUILTIN_CATALOGUE()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

}  // namespace quillmarsh
