#pragma once
// The notification-area icon with its popup menu, and the two event queues it fills: menu choices
// (the chosen item's id) and events of the icon itself. Any thread may poll them without waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.hpp"

namespace quillmarsh::platform {

struct TrayMenuItem {
    bool separator = false;
    std::string id;     // delivered as the menu event when chosen
    std::string label;
};

struct TrayIconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, straight alpha
};

// An image for the icon; none when the pixels do not fill width x height.
std::optional<TrayIconImage> make_tray_icon_image(std::vector<std::uint8_t> rgba,
                                                  std::uint32_t width, std::uint32_t height);

// What the icon is built from.
struct TrayIconBuilder {
    std::vector<TrayMenuItem> menu;
    std::string tooltip;
    std::optional<TrayIconImage> icon;
    // The icon again at another size in pixels, for a change of the system's scale (Windows);
    // without it the icon keeps its first size.
    std::function<std::optional<TrayIconImage>(std::uint32_t size)> icon_at_size;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

// The icon stays in the notification area while this object lives.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
};

// Windows: Shell_NotifyIconW with a hidden window on a thread of its own, which shows the menu on
// a right click. Host: nothing is shown; the icon only exists for the queues.
IoResult<std::unique_ptr<TrayIcon>> build_tray_icon_from(const TrayIconBuilder& builder);

// The oldest waiting menu choice, or none.
std::optional<std::string> next_tray_menu_event();
// The oldest waiting icon event, or none.
std::optional<TrayIconEvent> next_tray_icon_event();

// Adds events to the queues as the system's side does; tests use these to stand in for a user.
void deliver_tray_menu_event(std::string id);
void deliver_tray_icon_event(TrayIconEvent event);

}  // namespace quillmarsh::platform
