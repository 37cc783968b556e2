#include "platform/windows.hpp"

#include <windows.h>
#include <shellscalingapi.h>

#include <atomic>
#include <thread>

#include "platform/win32/icon.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/window_thread.hpp"

namespace quillmarsh::platform {

namespace {

HWND as_hwnd(WindowId window) { return reinterpret_cast<HWND>(window); }

// Enumeration callback: posts WM_CLOSE to a top-level window whose process is in the list.
BOOL CALLBACK close_window_of_listed_process(HWND window, LPARAM param) {
    const auto& pids = *reinterpret_cast<const std::vector<std::uint32_t>*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    for (auto listed : pids) {
        if (listed == pid) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            break;
        }
    }
    return TRUE;
}

// The per-monitor DPI functions, missing before Windows 10 1607 (GetDpiForWindow,
// GetSystemMetricsForDpi) and 8.1 (GetDpiForMonitor).
struct DpiFunctions {
    UINT(WINAPI* for_window)(HWND) = nullptr;
    int(WINAPI* metrics)(int, UINT) = nullptr;
    HRESULT(WINAPI* for_monitor)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*) = nullptr;
};

template <class F>
void load(F& function, HMODULE module, const char* name) {
    function = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const DpiFunctions& dpi_functions() {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        load(f.for_window, user32, "GetDpiForWindow");
        load(f.metrics, user32, "GetSystemMetricsForDpi");
        load(f.for_monitor, LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "GetDpiForMonitor");
        return f;
    }();
    return functions;
}

class WinWindowIcons final : public WindowIcons {
public:
    WinWindowIcons() = default;
    WinWindowIcons(const WinWindowIcons&) = delete;
    WinWindowIcons& operator=(const WinWindowIcons&) = delete;
    ~WinWindowIcons() override {
        if (small) DestroyIcon(small);
        if (large) DestroyIcon(large);
    }
    HICON small = nullptr;
    HICON large = nullptr;
};

constexpr UINT DESTROY_REQUEST = WM_APP + 1;
const wchar_t* const OWN_WINDOW_CLASS = L"QuillmarshLauncherWindow";

class WinOwnWindow final : public OwnWindow {
public:
    WinOwnWindow(const std::string& title, bool visible) {
        thread_ = win32::start_window_thread([this, title, visible] {
            hwnd_ = create(title, visible);
            return hwnd_ != nullptr;
        });
    }
    ~WinOwnWindow() override {
        if (hwnd_) PostMessageW(hwnd_, DESTROY_REQUEST, 0, 0);
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return hwnd_ != nullptr; }
    WindowId id() const override { return reinterpret_cast<WindowId>(hwnd_); }
    int close_requests() const override { return close_requests_.load(); }

private:
    HWND create(const std::string& title, bool visible) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WinOwnWindow::procedure;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = OWN_WINDOW_CLASS;
        RegisterClassExW(&wc);  // fails harmlessly when already registered
        HWND window = CreateWindowExW(0, OWN_WINDOW_CLASS, win32::widen(title).c_str(),
                                      WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 860, 520,
                                      nullptr, nullptr, instance, this);
        if (window && visible) ShowWindow(window, SW_SHOW);
        return window;
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto create = reinterpret_cast<CREATESTRUCTW*>(l);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto self = reinterpret_cast<WinOwnWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
            case WM_CLOSE:
                // As the launcher does before quitting: a close request hides the window.
                ShowWindow(window, SW_HIDE);
                if (self) ++self->close_requests_;  // counted once hidden, for observers
                return 0;
            case DESTROY_REQUEST:
                DestroyWindow(window);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(window, message, w, l);
        }
    }

    std::thread thread_;
    HWND hwnd_ = nullptr;
    std::atomic<int> close_requests_{0};
};

}  // namespace

void close_windows_of_processes(const std::vector<std::uint32_t>& pids) {
    if (pids.empty()) return;
    EnumWindows(close_window_of_listed_process, reinterpret_cast<LPARAM>(&pids));
}

std::optional<WindowId> find_own_window(std::string_view title) {
    std::wstring wide = win32::widen(title);
    DWORD own = GetCurrentProcessId();
    HWND window = nullptr;
    // Another program may show a window with the same title; only ours counts.
    while ((window = FindWindowExW(nullptr, window, nullptr, wide.c_str())) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == own) return reinterpret_cast<WindowId>(window);
    }
    return std::nullopt;
}

bool window_is_minimised(WindowId window) { return IsIconic(as_hwnd(window)) != 0; }
bool window_is_visible(WindowId window) { return IsWindowVisible(as_hwnd(window)) != 0; }
// The callers run on the control-server and tray threads, not on the window's own thread.
// ShowWindow would wait there until the window's thread pumps its messages (a removal or the
// file dialog can hold it for seconds); ShowWindowAsync posts the change and returns, and on
// the window's own thread it acts at once.
void restore_window(WindowId window) { ShowWindowAsync(as_hwnd(window), SW_RESTORE); }
void show_window(WindowId window) { ShowWindowAsync(as_hwnd(window), SW_SHOW); }
void hide_window(WindowId window) { ShowWindowAsync(as_hwnd(window), SW_HIDE); }
void minimise_window(WindowId window) { ShowWindowAsync(as_hwnd(window), SW_MINIMIZE); }
// Queues the activation for the window's thread and returns; it is granted only when this
// process may set the foreground (see allow_foreground_for_any_process).
void bring_window_to_foreground(WindowId window) { SetForegroundWindow(as_hwnd(window)); }
void allow_foreground_for_any_process() { AllowSetForegroundWindow(ASFW_ANY); }
bool window_is_foreground(WindowId window) { return GetForegroundWindow() == as_hwnd(window); }
void post_close_to_window(WindowId window) { PostMessageW(as_hwnd(window), WM_CLOSE, 0, 0); }

std::optional<IconSizes> system_icon_sizes(std::optional<WindowId> window) {
    const auto& dpi = dpi_functions();
    UINT at = 0;
    if (window && dpi.for_window) {
        at = dpi.for_window(as_hwnd(*window));
    } else if (!window && dpi.for_monitor) {
        UINT x = 0, y = 0;
        HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (FAILED(dpi.for_monitor(primary, MDT_EFFECTIVE_DPI, &x, &y))) x = 0;
        at = x;
    }
    // GetSystemMetrics answers for the system's DPI, which a window on another monitor lacks.
    if (at) {
        if (auto sizes = icon_sizes_at_dpi(at)) return sizes;
    }
    int small = GetSystemMetrics(SM_CXSMICON);
    int large = GetSystemMetrics(SM_CXICON);
    if (small <= 0 || large <= 0) return std::nullopt;
    return IconSizes{static_cast<std::uint32_t>(small), static_cast<std::uint32_t>(large)};
}

std::optional<IconSizes> icon_sizes_at_dpi(std::uint32_t at) {
    const auto& dpi = dpi_functions();
    if (!dpi.metrics || at == 0) return std::nullopt;
    int small = dpi.metrics(SM_CXSMICON, at);
    int large = dpi.metrics(SM_CXICON, at);
    if (small <= 0 || large <= 0) return std::nullopt;
    return IconSizes{static_cast<std::uint32_t>(small), static_cast<std::uint32_t>(large)};
}

std::unique_ptr<WindowIcons> set_window_icons(WindowId window, IconPixels small, IconPixels large) {
    auto icons = std::make_unique<WinWindowIcons>();
    icons->small = win32::icon_from_rgba(small.size, small.size, small.rgba);
    icons->large = win32::icon_from_rgba(large.size, large.size, large.rgba);
    if (!icons->small || !icons->large) return nullptr;
    // The caller drops the icons these replace only after this: the window never shows a
    // destroyed one.
    SendMessageW(as_hwnd(window), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons->small));
    SendMessageW(as_hwnd(window), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons->large));
    return icons;
}

bool in_window_system_loop() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetCurrentThreadId(), &info)) return false;
    return (info.flags & (GUI_INMOVESIZE | GUI_INMENUMODE)) != 0;
}

std::unique_ptr<OwnWindow> create_own_window(const std::string& title, bool visible) {
    auto window = std::make_unique<WinOwnWindow>(title, visible);
    if (!window->ok()) return nullptr;
    return window;
}

}  // namespace quillmarsh::platform
