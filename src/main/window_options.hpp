#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quillmarsh {

struct WindowSize {
    float width = 0;
    float height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The options of the launcher's one native window; everything else keeps the toolkit's default.
struct WindowOptions {
    std::string title;
    WindowSize size;
    WindowSize min_size;
    std::vector<std::uint8_t> icon;  // 256 x 256 RGBA
    std::uint32_t icon_size = 0;
    bool visible = true;
};

WindowOptions make_window_options(bool tray);

}  // namespace quillmarsh
