#pragma once
// A texture loaded into the GUI toolkit under a name.
#include <cstdint>
#include <string>

namespace quillmarsh {

struct Texture {
    std::string name;
    void* id = nullptr;  // the toolkit's texture id
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace quillmarsh
