#pragma once
// ImGui's build options, seen by ImGui itself and by every file that includes imgui.h, so all of
// them agree on the layouts and on what a failed check does.

// The item hooks: the headless UI tests find widgets through them.
#define IMGUI_ENABLE_TEST_ENGINE

// 32-bit characters: without them a character beyond U+FFFF (an emoji, a rare Han character) is
// turned into U+FFFD as it is typed or pasted, and a password holding one could never sign in.
#define IMGUI_USE_WCHAR32

// 32-bit indices: a long text that wraps can make more than 65536 vertices in one draw list.
#define ImDrawIdx unsigned int

// A failed check of ImGui goes to a handler of ours on every build: the launcher carries on past
// it (a misused widget must not end the program), the UI tests fail with its text.
namespace quillmarsh::ui {
void imgui_check_failed(const char* expression, const char* file, int line);
}
#define IM_ASSERT(_EXPR) \
    ((_EXPR) ? (void)0 : ::quillmarsh::ui::imgui_check_failed(#_EXPR, __FILE__, __LINE__))
