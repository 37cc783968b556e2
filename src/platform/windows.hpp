#pragma once
// Top-level windows: close requests to the windows of started programs, and the launcher's own
// window, found by its title among the windows of this process.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::platform {

// Asks every top-level window of these processes to close (Windows: WM_CLOSE posted to each;
// host: SIGTERM to each process) and returns at once.
void close_windows_of_processes(const std::vector<std::uint32_t>& pids);

using WindowId = std::uintptr_t;

// The top-level window of this process whose title is `title`; none when there is none.
std::optional<WindowId> find_own_window(std::string_view title);
bool window_is_minimised(WindowId window);
bool window_is_visible(WindowId window);
// The window operations below return at once, also when the window's own thread is busy; the
// change shows when that thread next pumps its messages.
// Shows a minimised window in its former size and place.
void restore_window(WindowId window);
void show_window(WindowId window);
void hide_window(WindowId window);
void minimise_window(WindowId window);
void bring_window_to_foreground(WindowId window);
// Lets any process take the foreground, as this process may because the user just started it.
// Called by a client run before it asks the running instance to show its window: a background
// process is otherwise refused and its taskbar button only flashes. Host: nothing.
void allow_foreground_for_any_process();
bool window_is_foreground(WindowId window);
// Posts a close request; the window's owner decides what it does with it.
void post_close_to_window(WindowId window);

// A plain top-level window of this process that stands in for the launcher's window until the
// real one exists: Windows creates a real window on a thread of its own; the host keeps a record
// that the functions above act on. It goes away with this object.
class OwnWindow {
public:
    virtual ~OwnWindow() = default;
    virtual WindowId id() const = 0;
    // Close requests that have reached the window so far.
    virtual int close_requests() const = 0;
};

// None when the window cannot be created (Windows without a display).
std::unique_ptr<OwnWindow> create_own_window(const std::string& title, bool visible);

// The launcher's real window, made by the GUI toolkit on the GUI thread. Windows finds it with
// FindWindowW like any window of this process. The host has no window system of ours: the window
// registers here under its title, and the functions above hand each command to `deliver`, which
// must queue it for the GUI thread (the toolkit's calls are main-thread only).
enum class WindowCommand { Show, Hide, Restore, Minimise, Foreground, Close };
std::unique_ptr<OwnWindow> register_toolkit_window(const std::string& title, bool visible,
                                                   std::function<void(WindowCommand)> deliver);

// Waits up to `timeout` for input or any message to the GUI thread, sent messages included
// (Windows: MsgWaitForMultipleObjectsEx with QS_ALLINPUT; the toolkit's own wait leaves sent
// messages out). False when the platform has no such wait: the toolkit's own wait serves then.
bool wait_for_window_input(std::chrono::milliseconds timeout);

// The icon sizes in pixels that the window system asks for at a display scaling: the small icon
// (title bar, notification area) and the large one (task switcher). With `window`, at that
// window's scale; without, at the primary monitor's, where a new window opens and the
// notification area is. Windows: the metrics for that DPI (16 and 32 at 100 %, 24 and 48 at
// 150 %); the system's DPI where Windows cannot tell per window or monitor. Host: none.
struct IconSizes {
    std::uint32_t small = 0;
    std::uint32_t large = 0;
};
std::optional<IconSizes> system_icon_sizes(std::optional<WindowId> window = std::nullopt);
// The same at a DPI (96 is 100 %); none where the system cannot answer for a DPI of its choice
// (the host; Windows before 10 version 1607).
std::optional<IconSizes> icon_sizes_at_dpi(std::uint32_t dpi);

// A square RGBA image, rows top to bottom.
struct IconPixels {
    std::uint32_t size = 0;
    std::span<const std::uint8_t> rgba;
};
// Icons given to a window; the window shows them while this object lives, so it must outlive the
// window or be replaced by newer ones first.
class WindowIcons {
public:
    virtual ~WindowIcons() = default;
};
// Gives `window` its small and large icon at exactly these pixels (Windows: WM_SETICON; the
// toolkit would choose among its images by the system's DPI, not the window's). None where the
// platform has no such call (the host) or an icon cannot be made: the toolkit's call serves then.
std::unique_ptr<WindowIcons> set_window_icons(WindowId window, IconPixels small, IconPixels large);

// Whether the window system holds this thread in a loop of its own, from which the toolkit's
// event processing returns only when it ends: the user moves or sizes a window, or a window menu
// is open (Windows: GUI_INMOVESIZE, GUI_INMENUMODE). Host: never.
bool in_window_system_loop();

}  // namespace quillmarsh::platform
