#pragma once
// The tray icon with its menu, and the tray thread that acts on its events.
#include <memory>
#include <vector>

#include "main/settings.hpp"
#include "platform/tray.hpp"

namespace quillmarsh {

// The menu items: open and close for each catalogue program whose executable is found, then a
// separator, "Show the launcher" and "Quit the launcher", in the language of the moment.
std::vector<platform::TrayMenuItem> build_tray_menu(const Settings& settings);

// The builder step that sets the tooltip to WINDOW_TITLE.
void set_tray_tooltip(platform::TrayIconBuilder& builder);

// The tray icon's size in pixels: the small icon size the system asks for, else 64.
std::uint32_t tray_icon_size();

// The tray icon with the logo, the tooltip and the menu; null when any step fails.
std::unique_ptr<platform::TrayIcon> build_tray_icon(const Settings& settings);

// Acts on one menu choice ("show", "quit", "open:<id>", "close:<id>"; others do nothing).
void handle_tray_menu_event(const std::string& id);
// Raises the window for a released left button; ignores everything else.
void handle_tray_icon_event(const platform::TrayIconEvent& event);

// One round of the tray thread without its pause: every waiting menu choice, then, with none
// left, every waiting icon event.
void handle_waiting_tray_events();

// The tray thread: rounds with a 60 ms pause, forever.
[[noreturn]] void run_tray_event_loop();

}  // namespace quillmarsh
