/*
 * Fills in the window's start options; `tray` only decides whether the window begins hidden.
 */
#include "main/window_options.hpp"

#include "main/constants.hpp"
#include "main/icon.hpp"

namespace quillmarsh {

WindowOptions make_window_options(bool tray) {
    WindowOptions options;
    options.title = std::string(WINDOW_TITLE);
    options.size = {860, 520};
    options.min_size = {640, 400};
    options.icon = render_logo_icon(256);
    // Must match the size rendered above.
    options.icon_size = 256;
    options.visible = !tray;
    return options;
}

}  // namespace quillmarsh
