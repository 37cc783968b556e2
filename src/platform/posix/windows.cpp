// The host has no window system of ours: windows are records in this registry, and a close
// request to a started program is SIGTERM.
#include "platform/windows.hpp"

#include <csignal>
#include <map>
#include <mutex>
#include <sys/types.h>

namespace quillmarsh::platform {

namespace {

struct WindowRecord {
    std::string title;
    bool visible = false;
    bool minimised = false;
    int close_requests = 0;
};

struct Registry {
    std::mutex lock;
    std::map<WindowId, WindowRecord> windows;  // in creation order
    WindowId next = 1;
    WindowId foreground = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

template <class F>
void with_window(WindowId id, F&& f) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.windows.find(id);
    if (it != r.windows.end()) f(r, it->second);
}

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
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
}

std::optional<WindowId> find_own_window(std::string_view title) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& [id, w] : r.windows) {
        if (w.title == title) return id;
    }
    return std::nullopt;
}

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

void restore_window(WindowId window) {
    with_window(window, [](Registry&, WindowRecord& w) {
        w.minimised = false;
        w.visible = true;
    });
}

void show_window(WindowId window) {
    with_window(window, [](Registry&, WindowRecord& w) { w.visible = true; });
}

void hide_window(WindowId window) {
    with_window(window, [](Registry&, WindowRecord& w) { w.visible = false; });
}

void minimise_window(WindowId window) {
    with_window(window, [](Registry&, WindowRecord& w) { w.minimised = true; });
}

void bring_window_to_foreground(WindowId window) {
    with_window(window, [window](Registry& r, WindowRecord&) { r.foreground = window; });
}

void allow_foreground_for_any_process() {}

bool window_is_foreground(WindowId window) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    return window != 0 && r.foreground == window;
}

void post_close_to_window(WindowId window) {
    // The stand-in answers a close request as the launcher does before quitting: it hides.
    with_window(window, [](Registry&, WindowRecord& w) {
        ++w.close_requests;
        w.visible = false;
    });
}

std::unique_ptr<OwnWindow> create_own_window(const std::string& title, bool visible) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    WindowId id = r.next++;
    r.windows[id] = WindowRecord{title, visible, false, 0};
    return std::make_unique<HostOwnWindow>(id);
}

}  // namespace quillmarsh::platform
