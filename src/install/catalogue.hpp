#pragma once
// The programs the launcher knows: one built-in entry, no catalogue file.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillmarsh {

struct CatalogueEntry {
    std::string id;           // key in Settings.paths, folder under Apps, release id
    std::string name;         // display name and folder name in the executable search
    std::string tagline;
    std::string description;
    std::string exe;          // file name of the program's executable
    std::span<const std::uint8_t> icon;  // PNG
};

// The launcher's catalogue, in its fixed order.
const std::vector<CatalogueEntry>& BUILTIN_CATALOGUE();

// The entry whose id equals `id` exactly; null when there is none.
const CatalogueEntry* find_catalogue_entry(const std::string& id);

}  // namespace quillmarsh
