#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <thread>

#include "platform/tray.hpp"
#include "platform/win32/icon.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/window_thread.hpp"
#include "platform/windows.hpp"

namespace quillmarsh::platform {

namespace {

constexpr UINT TRAY_CALLBACK = WM_APP + 2;
constexpr UINT DESTROY_REQUEST = WM_APP + 3;
// Command ids start above zero because TrackPopupMenu returns 0 when nothing is chosen.
constexpr UINT FIRST_COMMAND = 1000;
const wchar_t* const TRAY_WINDOW_CLASS = L"QuillmarshTrayWindow";

// Call this right after the failed function, before another call replaces the thread's error code.
// The text in `what` is used only when that code is 0; otherwise the system's message takes its
// place.
IoError last_error(const char* what) {
    DWORD code = GetLastError();
    if (code == 0) return IoError{0, what};
    return IoError{static_cast<int>(code), win32::system_message(code)};
}

HICON make_icon(const TrayIconImage& image) { return win32::icon_from_rgba(image.width, image.height, image.rgba); }

class WinTrayIcon final : public TrayIcon {
public:
    explicit WinTrayIcon(const TrayIconBuilder& builder) : builder_(builder) {
        thread_ = win32::start_window_thread([this] { return start(); });
    }

    ~WinTrayIcon() override {
        // A window can be destroyed only by the thread that made it, so the request is posted.
        // After a failed start window_ is null and the thread is already ending, which leaves just
        // the join. This must not run on the icon's own thread, as a thread cannot join itself.
        if (window_) PostMessageW(window_, DESTROY_REQUEST, 0, 0);
        if (thread_.joinable()) thread_.join();
    }

    // fail() sets window_ back to null, so the handle also tells whether the whole start
    // succeeded.
    bool ok() const { return window_ != nullptr; }
    const IoError& error() const { return error_; }

private:
    // Runs on the icon's thread, which owns the window and the menu.
    bool start() {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WinTrayIcon::procedure;
        wc.hInstance = instance;
        wc.lpszClassName = TRAY_WINDOW_CLASS;
        RegisterClassExW(&wc);  // fails harmlessly when already registered
        // A hidden top-level window rather than a message-only one: the popup menu needs a
        // window that can come to the foreground.
        window_ = CreateWindowExW(0, TRAY_WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, this);
        if (!window_) {
            error_ = last_error("the tray window cannot be created");
            return false;
        }
        menu_ = CreatePopupMenu();
        if (!menu_) return fail("the tray menu cannot be created");
        UINT command = FIRST_COMMAND;
        for (const auto& item : builder_.menu) {
            BOOL appended = item.separator
                                ? AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr)
                                : AppendMenuW(menu_, MF_STRING, command++,
                                              win32::widen(item.label).c_str());
            if (!appended) return fail("a tray menu item cannot be added");
            if (!item.separator) ids_.push_back(item.id);
        }
        if (builder_.icon) {
            icon_ = make_icon(*builder_.icon);
            if (!icon_) return fail("the tray icon image cannot be made");
            icon_size_ = builder_.icon->width;
        }
        data_.cbSize = sizeof data_;
        data_.hWnd = window_;
        data_.uID = 1;
        data_.uFlags = NIF_MESSAGE | NIF_TIP | (icon_ ? NIF_ICON : 0);
        data_.uCallbackMessage = TRAY_CALLBACK;
        data_.hIcon = icon_;
        std::wstring tip = win32::widen(builder_.tooltip);
        wcsncpy(data_.szTip, tip.c_str(), sizeof data_.szTip / sizeof data_.szTip[0] - 1);
        // The taskbar broadcasts this message when it starts (again, after Explorer restarts);
        // its icons are gone then. Also let it through to a process that runs elevated.
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        if (taskbar_created_) ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
        // At logon the taskbar may not be up yet: then the icon is added when it starts.
        if (!add()) {
            IoError e = last_error("the tray icon cannot be added");
            if (!taskbar_created_) return fail("the tray icon cannot be added");
            error_ = e;
        }
        return true;
    }

    // An icon that is still there (the message also comes on other occasions) fails NIM_ADD but
    // takes NIM_MODIFY.
    bool add() {
        added_ = Shell_NotifyIconW(NIM_ADD, &data_) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data_) != FALSE;
        return added_;
    }

    // Undoes a partly finished start and needs window_ to exist. The error is read first, because
    // the destroy calls can overwrite it. Returning false keeps the thread from entering its
    // message loop.
    bool fail(const char* what) {
        error_ = last_error(what);
        if (menu_) DestroyMenu(menu_);
        if (icon_) DestroyIcon(icon_);
        DestroyWindow(window_);
        menu_ = nullptr;
        icon_ = nullptr;
        window_ = nullptr;
        return false;
    }

    // The notification area shows the icon at the small icon size of its monitor's scale: after a
    // change of scale the icon is made again at the new size. The icon stays when it cannot be.
    void follow_scale() {
        if (!icon_ || !builder_.icon_at_size) return;
        auto sizes = system_icon_sizes();
        if (!sizes || sizes->small == 0 || sizes->small == icon_size_) return;
        auto image = builder_.icon_at_size(sizes->small);
        HICON icon = image ? make_icon(*image) : nullptr;
        if (!icon) return;
        data_.hIcon = icon;
        if (added_) Shell_NotifyIconW(NIM_MODIFY, &data_);
        DestroyIcon(icon_);
        icon_ = icon;
        icon_size_ = sizes->small;
    }

    void show_menu() {
        POINT at;
        GetCursorPos(&at);
        // Without the foreground the menu would not close when the user clicks elsewhere.
        SetForegroundWindow(window_);
        // Blocks until the menu closes and returns the chosen id instead of sending WM_COMMAND.
        UINT chosen = static_cast<UINT>(TrackPopupMenu(
            menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
        // Notification area menus need this empty message after closing; without it the next menu
        // may vanish as soon as it opens.
        PostMessageW(window_, WM_NULL, 0, 0);
        // A dismissed menu gives 0 and fails the first test; 1001 selects ids_[1].
        if (chosen >= FIRST_COMMAND && chosen - FIRST_COMMAND < ids_.size()) {
            deliver_tray_menu_event(ids_[chosen - FIRST_COMMAND]);
        }
    }

    void on_mouse(UINT message) {
        using Kind = TrayIconEvent::Kind;
        TrayIconEvent event;
        switch (message) {
            case WM_LBUTTONDOWN: event = {Kind::Click, MouseButton::Left, ButtonState::Down}; break;
            case WM_LBUTTONUP: event = {Kind::Click, MouseButton::Left, ButtonState::Up}; break;
            case WM_RBUTTONDOWN: event = {Kind::Click, MouseButton::Right, ButtonState::Down}; break;
            case WM_RBUTTONUP: event = {Kind::Click, MouseButton::Right, ButtonState::Up}; break;
            case WM_MBUTTONDOWN: event = {Kind::Click, MouseButton::Middle, ButtonState::Down}; break;
            case WM_MBUTTONUP: event = {Kind::Click, MouseButton::Middle, ButtonState::Up}; break;
            // Windows sends this in place of the second button press, so a double click arrives as
            // Down, Up, DoubleClick, Up.
            case WM_LBUTTONDBLCLK: event = {Kind::DoubleClick, MouseButton::Left, ButtonState::Down}; break;
            case WM_RBUTTONDBLCLK: event = {Kind::DoubleClick, MouseButton::Right, ButtonState::Down}; break;
            case WM_MBUTTONDBLCLK: event = {Kind::DoubleClick, MouseButton::Middle, ButtonState::Down}; break;
            // A move involves no button; Left and Up merely fill the fields.
            case WM_MOUSEMOVE: event = {Kind::Move, MouseButton::Left, ButtonState::Up}; break;
            default: return;
        }
        deliver_tray_icon_event(event);
        // The click event goes out before the menu opens, since show_menu() does not return until
        // the menu is closed.
        if (message == WM_RBUTTONUP) show_menu();
    }

    void remove() {
        // An icon that is not deleted can linger in the taskbar until the mouse passes over it.
        // NIM_DELETE needs only the identifying pair, so a fresh structure is enough.
        if (added_) {
            NOTIFYICONDATAW data{};
            data.cbSize = sizeof data;
            data.hWnd = window_;
            data.uID = 1;
            Shell_NotifyIconW(NIM_DELETE, &data);
            added_ = false;
        }
        if (menu_) DestroyMenu(menu_);
        if (icon_) DestroyIcon(icon_);
        menu_ = nullptr;
        icon_ = nullptr;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto create = reinterpret_cast<CREATESTRUCTW*>(l);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto self = reinterpret_cast<WinTrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && self->taskbar_created_ && message == self->taskbar_created_) {
            self->add();
            return 0;
        }
        switch (message) {
            case TRAY_CALLBACK:
                if (self) self->on_mouse(LOWORD(l));
                return 0;
            // A hidden window may not be told of a new scale itself; the broadcasts reach it.
            case WM_DPICHANGED:
            case WM_DISPLAYCHANGE:
            case WM_SETTINGCHANGE:
                if (self) self->follow_scale();
                return DefWindowProcW(window, message, w, l);
            case DESTROY_REQUEST:
                if (self) self->remove();
                DestroyWindow(window);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(window, message, w, l);
        }
    }

    TrayIconBuilder builder_;
    std::thread thread_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    std::uint32_t icon_size_ = 0;
    std::vector<std::string> ids_;
    // Kept after the start so that add() can offer the same icon again when the taskbar restarts.
    NOTIFYICONDATAW data_{};
    UINT taskbar_created_ = 0;
    bool added_ = false;
    IoError error_;
};

}  // namespace

IoResult<std::unique_ptr<TrayIcon>> build_tray_icon_from(const TrayIconBuilder& builder) {
    auto icon = std::make_unique<WinTrayIcon>(builder);
    // The error is copied into the result before the failed object is destroyed.
    if (!icon->ok()) return unexpected(icon->error());
    return std::unique_ptr<TrayIcon>(std::move(icon));
}

}  // namespace quillmarsh::platform
