#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillmarsh {

struct WindowSize {
    float width = 0;
    float height = 0;
    bool operator==(const WindowSize&) const = default;
};

// A square RGBA image of the logo.
struct IconImage {
    std::uint32_t size = 0;
    std::vector<std::uint8_t> rgba;
};

// The options of the launcher's one native window; everything else keeps the toolkit's default.
// Sizes are in points: the window shell multiplies them by the monitor's content scale.
struct WindowOptions {
    std::string title;
    WindowSize size;
    WindowSize min_size;
    std::vector<std::uint8_t> icon;  // 256 x 256 RGBA
    std::uint32_t icon_size = 0;
    // The logo also at the sizes the window system asks for at the primary monitor's scale,
    // where the window opens, so that it is not shrunk from 256 there.
    std::vector<IconImage> scaled_icons;
    // The logo at another size in pixels: the window's own scale may ask for other sizes than
    // these, and a change of scale for new ones.
    std::function<std::vector<std::uint8_t>(std::uint32_t size)> render_icon;
    bool visible = true;
};

WindowOptions make_window_options(bool tray);

}  // namespace quillmarsh
