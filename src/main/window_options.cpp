#include "main/window_options.hpp"

#include "main/constants.hpp"
#include "main/icon.hpp"
#include "platform/windows.hpp"

namespace quillmarsh {

WindowOptions make_window_options(bool tray) {
    WindowOptions options;
    options.title = std::string(WINDOW_TITLE);
    options.size = {860, 520};
    options.min_size = {640, 400};
    options.icon = render_logo_icon(256);
    options.icon_size = 256;
    if (auto asked = platform::system_icon_sizes()) {
        for (std::uint32_t size : {asked->small, asked->large}) {
            bool known = size == options.icon_size;
            for (const auto& icon : options.scaled_icons) known = known || icon.size == size;
            if (!known && size > 0) options.scaled_icons.push_back({size, render_logo_icon(size)});
        }
    }
    options.render_icon = render_logo_icon;
    options.visible = !tray;
    return options;
}

}  // namespace quillmarsh
