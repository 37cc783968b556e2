// The window shell on a real window, driven by the messages Windows sends it: characters typed
// and pasted beyond U+FFFF, frames while the system holds the events in its move loop, and the
// icons at the window's scale. Windows only: the host's window system sends none of these.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "platform/windows.hpp"
#include "ui/kit.hpp"
#include "ui/window_shell.hpp"

namespace quillmarsh::ui {
namespace {

#ifdef _WIN32

using namespace std::chrono_literals;

constexpr const char* TITLE = "Window Shell Test";
const std::string EMOJI = "\xF0\x9F\x98\x80";      // U+1F600
const std::string RARE_HAN = "\xF0\xA0\x80\x80";   // U+20000

struct ShellRun {
    bool started = false;
    std::string field;  // the text field's content at the end
    int frames = 0;
    int deepest = 0;  // the most frames in progress at once
    bool done = false;
};

ShellRun* RUN = nullptr;  // the run in progress, for the timer below

// Runs the shell with one focused text field; `step` runs at the end of every frame with the
// window and the frame's number, until it says the test is done (or 30 s pass).
ShellRun run_shell(const std::function<bool(HWND, int)>& step) {
    ShellRun run;
    RUN = &run;
    char buffer[256] = "";
    int depth = 0;
    auto until = std::chrono::steady_clock::now() + 30s;
    auto result = run_window_shell(
        [] {
            WindowOptions options;
            options.title = TITLE;
            options.size = {420, 300};
            options.min_size = {200, 150};
            options.render_icon = [](std::uint32_t size) {
                return std::vector<std::uint8_t>(std::size_t(size) * size * 4, 0xC0);
            };
            return options;
        },
        [&](GuiContext&) -> FrameFunction {
            run.started = true;
            return [&](WindowFrame&) {
                run.deepest = std::max(run.deepest, ++depth);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                ImGui::Begin("shell test", nullptr, ImGuiWindowFlags_NoDecoration);
                if (run.frames == 0) ImGui::SetKeyboardFocusHere();
                ImGui::InputText("##field", buffer, sizeof buffer);
                ImGui::End();
                run.field = buffer;
                auto window = platform::find_own_window(TITLE);
                int number = run.frames++;
                if (!run.done && window) run.done = step(reinterpret_cast<HWND>(*window), number);
                if (run.done || std::chrono::steady_clock::now() > until) {
                    glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
                } else {
                    request_repaint_after(20ms);  // frames keep coming while the test runs
                }
                --depth;
            };
        });
    RUN = nullptr;
    if (!result) run.started = false;
    return run;
}

#define SKIP_WITHOUT_SHELL(run) \
    if (!(run).started) GTEST_SKIP() << "the window system cannot start here"

// Windows delivers a character beyond U+FFFF as two WM_CHAR messages, a high and a low
// surrogate; GLFW joins them, and the field keeps the whole character.
TEST(WindowShell, TypedSurrogatePairArrivesAsOneCharacter) {
    int sent = -1;
    auto run = run_shell([&](HWND window, int frame) {
        if (frame == 2) {
            PostMessageW(window, WM_CHAR, 0xD83D, 1);
            PostMessageW(window, WM_CHAR, 0xDE00, 1);
            sent = frame;
        }
        return sent >= 0 && frame >= sent + 6;
    });
    SKIP_WITHOUT_SHELL(run);
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.field, EMOJI);
}

// The clipboard holds UTF-16; the toolkit hands it over as UTF-8, and Ctrl+V pastes both
// characters whole.
TEST(WindowShell, PastedCharactersBeyondTheBasicPlaneStayWhole) {
    std::string read_back;
    auto key = [](HWND window, UINT message, WPARAM virtual_key, UINT scan_code) {
        LPARAM l = 1 | (LPARAM(scan_code) << 16);
        if (message == WM_KEYUP) l |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
        PostMessageW(window, message, virtual_key, l);
    };
    auto run = run_shell([&](HWND window, int frame) {
        if (frame == 2) {
            const wchar_t text[] = L"\U0001F600\U00020000";
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
            if (!memory) return true;
            std::copy_n(text, sizeof text / sizeof text[0], static_cast<wchar_t*>(GlobalLock(memory)));
            GlobalUnlock(memory);
            if (!OpenClipboard(window)) {
                GlobalFree(memory);
                return true;
            }
            EmptyClipboard();
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
            CloseClipboard();
            const char* got = ImGui::GetClipboardText();
            read_back = got ? got : "";
            key(window, WM_KEYDOWN, VK_CONTROL, 0x1D);
            key(window, WM_KEYDOWN, 'V', 0x2F);
        }
        if (frame == 5) {
            key(window, WM_KEYUP, 'V', 0x2F);
            key(window, WM_KEYUP, VK_CONTROL, 0x1D);
        }
        return frame >= 10;
    });
    SKIP_WITHOUT_SHELL(run);
    ASSERT_TRUE(run.done);
    EXPECT_EQ(read_back, EMOJI + RARE_HAN);
    EXPECT_EQ(run.field, EMOJI + RARE_HAN);
}

// What the timer saw: it repaints the window at once, as the system does during a size drag,
// and counts the frames drawn meanwhile.
struct RepaintProbe {
    int ticks = 0;
    bool in_loop = false;
    int frames_while_repainting = 0;
    bool over = false;
};
RepaintProbe PROBE;
constexpr UINT_PTR PROBE_TIMER = 7;

void CALLBACK repaint_now(HWND window, UINT, UINT_PTR id, DWORD) {
    ++PROBE.ticks;
    bool in_loop = platform::in_window_system_loop();
    PROBE.in_loop = PROBE.in_loop || in_loop;
    int before = RUN ? RUN->frames : 0;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    PROBE.frames_while_repainting += (RUN ? RUN->frames : 0) - before;
    if (PROBE.ticks >= 3) {
        KillTimer(window, id);
        if (in_loop) PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);  // ends the move loop
        PROBE.over = true;
    }
}

// A move drag holds GLFW's event processing in the system's loop: the refresh callback draws the
// frames then. Outside that loop a refresh only marks the next frame, which the main loop draws.
TEST(WindowShell, DrawsFromTheRefreshWhileTheSystemHoldsTheEvents) {
    for (bool move_loop : {false, true}) {
        SCOPED_TRACE(move_loop ? "in the move loop" : "outside it");
        PROBE = {};
        auto run = run_shell([&](HWND window, int frame) {
            if (frame == 3) {
                SetTimer(window, PROBE_TIMER, 30, repaint_now);
                // Keyboard moving (Alt+Space, Move): the same loop as a drag, ended by Escape.
                if (move_loop) PostMessageW(window, WM_SYSCOMMAND, SC_MOVE, 0);
            }
            return PROBE.over && frame > 3;
        });
        SKIP_WITHOUT_SHELL(run);
        ASSERT_TRUE(run.done);
        EXPECT_EQ(PROBE.in_loop, move_loop);
        if (move_loop) {
            EXPECT_GE(PROBE.frames_while_repainting, PROBE.ticks);
        } else {
            EXPECT_EQ(PROBE.frames_while_repainting, 0);
        }
        EXPECT_EQ(run.deepest, 1);
    }
}

// A frame that itself enters the loop (as a dialog's would) starts no frame inside it.
TEST(WindowShell, NoFrameStartsInsideAFrame) {
    PROBE = {};
    int after = -1;
    auto run = run_shell([&](HWND window, int frame) {
        if (frame == 3) {
            SetTimer(window, PROBE_TIMER, 30, repaint_now);
            SendMessageW(window, WM_SYSCOMMAND, SC_MOVE, 0);  // returns when the loop ends
            after = frame;
        }
        return after >= 0 && frame >= after + 3;
    });
    SKIP_WITHOUT_SHELL(run);
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(PROBE.in_loop);
    EXPECT_EQ(PROBE.frames_while_repainting, 0);
    EXPECT_EQ(run.deepest, 1);
}

std::uint32_t icon_width(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    std::uint32_t width = 0;
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) width = static_cast<std::uint32_t>(bitmap.bmWidth);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return width;
}

// The window's icons come at the sizes of its own DPI, and are made again after a change of
// scale. Wine gives every window the system's DPI, so the sizes stay; the icons are new ones.
TEST(WindowShell, IconsAtTheWindowsScaleMadeAgainAfterAChange) {
    struct Seen {
        HICON small = nullptr, large = nullptr;
        std::uint32_t small_size = 0, large_size = 0;
        platform::IconSizes asked;
    };
    Seen first, later;
    auto look = [](HWND window) {
        Seen seen;
        seen.small = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
        seen.large = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
        seen.small_size = icon_width(seen.small);
        seen.large_size = icon_width(seen.large);
        seen.asked = platform::system_icon_sizes(reinterpret_cast<platform::WindowId>(window)).value_or(platform::IconSizes{});
        return seen;
    };
    auto run = run_shell([&](HWND window, int frame) {
        if (frame == 2) {
            first = look(window);
            // As Windows tells a window moved to a monitor at 150 %.
            RECT place{};
            GetWindowRect(window, &place);
            SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&place));
        }
        if (frame == 6) later = look(window);
        return frame >= 6;
    });
    SKIP_WITHOUT_SHELL(run);
    ASSERT_TRUE(run.done);
    ASSERT_GE(first.asked.small, 16u);
    EXPECT_EQ(first.small_size, first.asked.small);
    EXPECT_EQ(first.large_size, first.asked.large);
    EXPECT_EQ(later.small_size, later.asked.small);
    EXPECT_EQ(later.large_size, later.asked.large);
    EXPECT_NE(later.small, first.small);
    EXPECT_NE(later.large, first.large);
}

#else

TEST(WindowShell, WindowsMessages) { GTEST_SKIP() << "the host's window system sends no Windows messages"; }

#endif

}  // namespace
}  // namespace quillmarsh::ui
