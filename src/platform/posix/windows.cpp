// The host has no window system of ours: windows are records in this registry, and a close
// request to a started program is SIGTERM.
#include "platform/windows.hpp"

#include <csignal>
#include <map>
#include <mutex>
#include <sys/types.h>

namespace quillmarsh::platform {

namespace {

// State of one window, read and changed only under the registry's lock.
struct WindowRecord {
    std::string title;
    bool visible = false;
    bool minimised = false;
    int close_requests = 0;
    // When empty, commands change only this record.
    std::function<void(WindowCommand)> deliver;  // set for the toolkit's window
};

struct Registry {
    std::mutex lock;
    std::map<WindowId, WindowRecord> windows;  // in creation order
    // Ids start at 1 because 0 in `foreground` stands for no window.
    WindowId next = 1;
    WindowId foreground = 0;
};

// Created on first use, which the language makes safe between threads.
Registry& registry() {
    static Registry r;
    return r;
}

// Runs f on the record while holding the lock. The mutex isn't recursive, so f must not call
// anything that locks the registry. For an unknown id f isn't run, and the callers' defaults
// stand.
template <class F>
void with_window(WindowId id, F&& f) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.windows.find(id);
    if (it != r.windows.end()) f(r, it->second);
}

// Records the change and hands the command to the toolkit's window, outside the lock.
template <class F>
void command_window(WindowId id, WindowCommand command, F&& change) {
    // The handler is copied under the lock and called after its release, so it may itself use
    // these functions without deadlock, and it stays valid if the record is erased meanwhile.
    std::function<void(WindowCommand)> deliver;
    with_window(id, [&](Registry& r, WindowRecord& w) {
        change(r, w);
        deliver = w.deliver;
    });
    if (deliver) deliver(command);
}

// Ties a record to the object's lifetime: destroying it removes the window and, if it was in
// front, leaves none in the foreground.
class HostOwnWindow final : public OwnWindow {
public:
    explicit HostOwnWindow(WindowId id) : id_(id) {}
    ~HostOwnWindow() override {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        r.windows.erase(id_);
        if (r.foreground == id_) r.foreground = 0;
    }
    WindowId id() const override { return id_; }
    int close_requests() const override {
        int count = 0;
        with_window(id_, [&](Registry&, WindowRecord& w) { count = w.close_requests; });
        return count;
    }

private:
    WindowId id_;
};

}  // namespace

void close_windows_of_processes(const std::vector<std::uint32_t>& pids) {
    for (auto pid : pids) {
        // To kill, pid 0 would mean our own process group.
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
}

// Titles needn't be unique; ids grow with creation, so the oldest match is returned.
std::optional<WindowId> find_own_window(std::string_view title) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& [id, w] : r.windows) {
        if (w.title == title) return id;
    }
    return std::nullopt;
}

// An unknown window counts as not minimised, and likewise as not visible below.
bool window_is_minimised(WindowId window) {
    bool result = false;
    with_window(window, [&](Registry&, WindowRecord& w) { result = w.minimised; });
    return result;
}

bool window_is_visible(WindowId window) {
    bool result = false;
    with_window(window, [&](Registry&, WindowRecord& w) { result = w.visible; });
    return result;
}

// Also makes a hidden window visible, whereas show_window leaves `minimised` as it is.
void restore_window(WindowId window) {
    command_window(window, WindowCommand::Restore, [](Registry&, WindowRecord& w) {
        w.minimised = false;
        w.visible = true;
    });
}

void show_window(WindowId window) {
    command_window(window, WindowCommand::Show, [](Registry&, WindowRecord& w) { w.visible = true; });
}

void hide_window(WindowId window) {
    command_window(window, WindowCommand::Hide, [](Registry&, WindowRecord& w) { w.visible = false; });
}

void minimise_window(WindowId window) {
    command_window(window, WindowCommand::Minimise, [](Registry&, WindowRecord& w) { w.minimised = true; });
}

// Only one id is kept, so this replaces the previous foreground window. Visibility and the
// minimised state don't change.
void bring_window_to_foreground(WindowId window) {
    command_window(window, WindowCommand::Foreground, [window](Registry& r, WindowRecord&) { r.foreground = window; });
}

void allow_foreground_for_any_process() {}

bool window_is_foreground(WindowId window) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // Without the test for 0, window 0 would count as in front whenever no window is.
    return window != 0 && r.foreground == window;
}

// Each request is counted, so close_requests() shows it whether or not a handler is set. As in
// command_window, the handler runs after the lock is released.
void post_close_to_window(WindowId window) {
    std::function<void(WindowCommand)> deliver;
    with_window(window, [&](Registry&, WindowRecord& w) {
        ++w.close_requests;
        deliver = w.deliver;
        // The stand-in answers a close request as the launcher does before quitting: it hides.
        // The toolkit's window decides for itself.
        if (!deliver) w.visible = false;
    });
    if (deliver) deliver(WindowCommand::Close);
}

// The null handler makes this a window that exists only as a record.
std::unique_ptr<OwnWindow> create_own_window(const std::string& title, bool visible) {
    return register_toolkit_window(title, visible, nullptr);
}

std::unique_ptr<OwnWindow> register_toolkit_window(const std::string& title, bool visible,
                                                   std::function<void(WindowCommand)> deliver) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // Ids aren't given out again when a window goes, so a stale id finds nothing rather than a
    // newer window.
    WindowId id = r.next++;
    r.windows[id] = WindowRecord{title, visible, false, 0, std::move(deliver)};
    return std::make_unique<HostOwnWindow>(id);
}

// Returns at once without waiting, since no input ever arrives here.
bool wait_for_window_input(std::chrono::milliseconds) { return false; }

std::optional<IconSizes> system_icon_sizes(std::optional<WindowId>) { return std::nullopt; }
std::optional<IconSizes> icon_sizes_at_dpi(std::uint32_t) { return std::nullopt; }

std::unique_ptr<WindowIcons> set_window_icons(WindowId, IconPixels, IconPixels) { return nullptr; }

bool in_window_system_loop() { return false; }

}  // namespace quillmarsh::platform
