#pragma once
// The user interface's record of one catalogue program.
#include <optional>
#include <string>

#include "install/catalogue.hpp"
#include "install/version_probe.hpp"
#include "ui/texture.hpp"

namespace quillmarsh {

struct ProgramEntry {
    std::optional<Texture> icon;                // none when the image cannot be decoded
    std::optional<VersionReceiver> version_rx;  // present while a probe has not answered
    std::optional<std::string> exe;             // the located executable
    std::optional<std::string> version;         // the last probe's answer
    CatalogueEntry entry;
    bool running = false;                       // recomputed every frame
};

}  // namespace quillmarsh
