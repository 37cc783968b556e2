// In the UI tests ImGui's checks are on: one that fails, fails the test that drew it, with the
// check's text and its place in ImGui.
#include <gtest/gtest.h>

#include "imgui.h"

void quillmarsh::ui::imgui_check_failed(const char* expression, const char* file, int line) {
    ADD_FAILURE_AT(file, line) << "ImGui check failed: " << expression;
}
