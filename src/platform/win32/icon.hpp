#pragma once
// Icons from the RGBA pixels the launcher draws.
#include <windows.h>

#include <cstdint>
#include <span>

namespace quillmarsh::platform::win32 {

// A 32-bit icon with alpha from RGBA pixels, rows top to bottom; null when it cannot be made.
// The bitmap holds width x height pixels, whatever `rgba` holds.
HICON icon_from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace quillmarsh::platform::win32
