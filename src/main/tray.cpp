#include "main/tray.hpp"

#include <chrono>
#include <thread>

#include "install/catalogue.hpp"
#include "install/install_tree.hpp"
#include "install/running_programs.hpp"
#include "lang/lang.hpp"
#include "main/constants.hpp"
#include "main/control.hpp"
#include "main/icon.hpp"
#include "platform/windows.hpp"

namespace quillmarsh {

namespace {

// Where the system does not say which size it shows.
constexpr std::uint32_t TRAY_ICON_SIZE = 64;

}  // namespace

std::uint32_t tray_icon_size() {
    auto asked = platform::system_icon_sizes();
    return asked && asked->small > 0 ? asked->small : TRAY_ICON_SIZE;
}

std::vector<platform::TrayMenuItem> build_tray_menu(const Settings& settings) {
    std::vector<platform::TrayMenuItem> menu;
    for (const auto& entry : BUILTIN_CATALOGUE()) {
        // Programs without a located executable get no entries. The check is made once, when the
        // menu is built.
        if (!locate_program_executable(entry, settings)) continue;
        // A program with the id "demo" gets "open:demo" and "close:demo".
        menu.push_back({false, "open:" + entry.id, translate_format("Open {}", {entry.name})});
        menu.push_back({false, "close:" + entry.id, translate_format("Close {}", {entry.name})});
    }
    menu.push_back({true, "", ""});
    menu.push_back({false, "show", translate("Show the launcher")});
    menu.push_back({false, "quit", translate("Quit the launcher")});
    return menu;
}

void set_tray_tooltip(platform::TrayIconBuilder& builder) {
    builder.tooltip = std::string(WINDOW_TITLE);
}

std::unique_ptr<platform::TrayIcon> build_tray_icon(const Settings& settings) {
    platform::TrayIconBuilder builder;
    builder.menu = build_tray_menu(settings);
    set_tray_tooltip(builder);
    // At the small icon size of the system's scale: the notification area would shrink a larger
    // one with a coarse filter.
    const std::uint32_t size = tray_icon_size();
    auto image = platform::make_tray_icon_image(render_logo_icon(size), size, size);
    if (!image) return nullptr;
    builder.icon = std::move(*image);
    builder.icon_at_size = [](std::uint32_t size) {
        return platform::make_tray_icon_image(render_logo_icon(size), size, size);
    };
    auto icon = platform::build_tray_icon_from(builder);
    if (!icon) return nullptr;  // the launcher works without a tray icon
    return std::move(*icon);
}

void handle_tray_menu_event(const std::string& id) {
    if (id == "show") {
        raise_launcher_window();
    } else if (id == "quit") {
        // Returns at once because the quit sequence has its own thread; this loop keeps running
        // until the process ends.
        request_quit();
    } else if (id.rfind("open:", 0) == 0) {
        // Skips the 5 characters of "open:", as the 6 below skip "close:".
        std::string app = id.substr(5);
        // A program that is already running is not started a second time.
        if (running_program_pids(app).empty()) {
            // Loaded afresh so that a path chosen after the menu was built is used.
            Settings settings = load_settings();
            (void)start_program(app, {}, settings);
        }
    } else if (id.rfind("close:", 0) == 0) {
        close_program_windows(id.substr(6));
    }
}

// Reacts to the release only, so one click, which has a press and a release, raises the window
// once.
void handle_tray_icon_event(const platform::TrayIconEvent& event) {
    if (event.kind == platform::TrayIconEvent::Kind::Click &&
        event.button == platform::MouseButton::Left && event.state == platform::ButtonState::Up) {
        raise_launcher_window();
    }
}

void handle_waiting_tray_events() {
    while (auto choice = platform::next_tray_menu_event()) handle_tray_menu_event(*choice);
    while (auto event = platform::next_tray_icon_event()) handle_tray_icon_event(*event);
}

// Never returns, so it needs a thread of its own. Both queues are emptied before each pause, which
// limits idle work and adds about 60 ms of delay at most to a waiting event.
void run_tray_event_loop() {
    for (;;) {
        handle_waiting_tray_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

}  // namespace quillmarsh
