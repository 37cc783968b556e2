#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/process.hpp"
#include "platform/windows.hpp"
#include "support/program_fixture.hpp"

namespace quillmarsh::platform {
namespace {

using namespace std::chrono_literals;
using test::InstalledMorvia;

TEST(OwnWindow, FoundByTitleAmongOurWindows) {
    auto window = create_own_window("Own Window Test", false);
    if (!window) GTEST_SKIP() << "no window can be made here";
    auto other = create_own_window("Another Window", false);
    EXPECT_EQ(find_own_window("Own Window Test"), window->id());
    // The title must match as a whole; a leading part of it finds nothing.
    EXPECT_EQ(find_own_window("Own Window"), std::nullopt);
    EXPECT_EQ(find_own_window("Nobody's Window"), std::nullopt);
    // Copied first, because window is empty after the reset.
    WindowId id = window->id();
    window.reset();
    EXPECT_EQ(find_own_window("Own Window Test"), std::nullopt);
    EXPECT_NE(id, 0u);
}

TEST(OwnWindow, ShowHideMinimiseRestoreAndClose) {
    auto window = create_own_window("Own Window States", false);
    if (!window) GTEST_SKIP() << "no window can be made here";
    WindowId id = window->id();
    EXPECT_FALSE(window_is_visible(id));
    // The calls come from another thread than the window's: they return before the change.
    show_window(id);
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return window_is_visible(id); }, 5s));
    minimise_window(id);
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return window_is_minimised(id); }, 5s));
    restore_window(id);
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return !window_is_minimised(id) && window_is_visible(id); }, 5s));
    hide_window(id);
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return !window_is_visible(id); }, 5s));
    show_window(id);
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return window_is_visible(id); }, 5s));
    EXPECT_EQ(window->close_requests(), 0);
    post_close_to_window(id);
    // Like the launcher before it quits, the window only hides on a close request.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return window->close_requests() == 1; }, 5s));
    // Checked without polling, so the window must already be hidden when the request is counted.
    EXPECT_FALSE(window_is_visible(id));
    // Hidden is not destroyed: the title still leads to the same id.
    EXPECT_EQ(find_own_window("Own Window States"), id);
}

#ifdef _WIN32
// Holds the window's thread in a message handler, as a long removal or the file dialog does.
constexpr UINT HOLD = WM_APP + 40;
// Written on the window's thread and polled by the test's thread, hence atomic.
std::atomic<bool> held{false};
WNDPROC original_procedure = nullptr;
// Runs on the window's thread. HOLD blocks it for two seconds, during which it handles no other
// posted message; the rest goes on to the original procedure.
LRESULT CALLBACK holding_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == HOLD) {
        held = true;
        std::this_thread::sleep_for(2s);
        held = false;
        return 0;
    }
    return CallWindowProcW(original_procedure, window, message, w, l);
}

TEST(OwnWindow, CallsFromAnotherThreadDoNotWaitForABusyWindowThread) {
    auto window = create_own_window("Own Window Busy", false);
    if (!window) GTEST_SKIP() << "no window can be made here";
    WindowId id = window->id();
    HWND hwnd = reinterpret_cast<HWND>(id);
    original_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&holding_procedure)));
    ASSERT_NE(original_procedure, nullptr);
    // Posted, not sent: SendMessageW would return only after the two seconds, when held is false
    // again.
    ASSERT_TRUE(PostMessageW(hwnd, HOLD, 0, 0));
    ASSERT_TRUE(InstalledMorvia::wait_until([] { return held.load(); }, 5s));
    show_window(id);
    minimise_window(id);
    restore_window(id);
    bring_window_to_foreground(id);
    // Every call came back while the window's thread was still held.
    EXPECT_TRUE(held.load());
    // And the changes arrive once it pumps again.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return !held && window_is_visible(id) && !window_is_minimised(id); }, 10s));
    hide_window(id);
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return !window_is_visible(id); }, 5s));
    // The original procedure goes back in before the window is destroyed at the end of the scope.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_procedure));
}
#endif

TEST(ProcessWindows, ACloseRequestReachesOnlyTheListedProcesses) {
    if (!test::windows_available()) GTEST_SKIP() << "the sample program needs a display for its window";
    InstalledMorvia morvia;
    ProcessOptions options;
    options.program = morvia.exe;
    auto first = spawn_process(options);
    auto second = spawn_process(options);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 2; }));
    // An empty list must reach nobody. Had it closed a window, the count of one below would not
    // hold.
    close_windows_of_processes({});
    std::vector<std::uint32_t> listed{(*first)->pid()};
    // The request is repeated on each poll, because a program that has started may not have its
    // window yet.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] {
        close_windows_of_processes(listed);
        return (*first)->try_wait().has_value();
    }));
    EXPECT_EQ(morvia.closed_count(), 1u);
    // The second process runs the same program, so only the process id keeps it from being closed.
    EXPECT_FALSE((*second)->try_wait());
    (*second)->terminate(1);
    (*second)->wait();
}

// The icon sizes follow the DPI asked for, not the system's: a window on a monitor at 150 %
// gets icons for 150 % where the system runs at 100 %.
TEST(IconSizes, FollowTheDpiAskedFor) {
#ifdef _WIN32
    auto at_100 = icon_sizes_at_dpi(96);
    if (!at_100) GTEST_SKIP() << "this Windows cannot give metrics for a DPI of our choice";
    struct Row {
        std::uint32_t dpi, small, large;
    };
    for (const Row& row : {Row{96, 16, 32}, Row{144, 24, 48}, Row{192, 32, 64}}) {
        auto sizes = icon_sizes_at_dpi(row.dpi);
        ASSERT_TRUE(sizes) << row.dpi;
        EXPECT_EQ(sizes->small, row.small) << row.dpi;
        EXPECT_EQ(sizes->large, row.large) << row.dpi;
    }
#else
    EXPECT_FALSE(icon_sizes_at_dpi(144)) << "the host's window system asks for no icon sizes";
#endif
}

}  // namespace
}  // namespace quillmarsh::platform
