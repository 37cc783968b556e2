#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "platform/tray.hpp"

namespace quillmarsh::platform {
namespace {

#ifdef _WIN32
// The hidden window of our tray icon.
HWND tray_window() {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"QuillmarshTrayWindow", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId()) return window;
    }
    return nullptr;
}

// Whether the notification area holds our icon: only an icon that is there can be changed.
bool icon_is_shown(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"Tray test");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(TrayIcon, ComesBackWhenTheTaskbarStartsAgain) {
    TrayIconBuilder builder;
    builder.tooltip = "Tray test";
    builder.menu = {{false, "show", "Show"}};
    auto icon = build_tray_icon_from(builder);
    ASSERT_TRUE(icon) << icon.error().text();
    HWND window = tray_window();
    ASSERT_NE(window, nullptr);
    if (!icon_is_shown(window)) GTEST_SKIP() << "no notification area here";
    // A taskbar that restarts has lost every icon; it then tells every top-level window.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(icon_is_shown(window));
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_is_shown(window));
    // A second announcement while the icon is still there keeps it.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_is_shown(window));
}

TEST(TrayIcon, AnImageWithMorePixelsThanItsSizeIsCutToIt) {
    // The image type is open to any caller: the bitmap must be filled by its size, not by the list.
    TrayIconBuilder builder;
    builder.tooltip = "Tray test";
    builder.icon = TrayIconImage{16, 16, std::vector<std::uint8_t>(16 * 1024 * 1024, 0x80)};
    auto icon = build_tray_icon_from(builder);
    EXPECT_TRUE(icon) << (icon ? "" : icon.error().text());
}
#endif

}  // namespace
}  // namespace quillmarsh::platform
