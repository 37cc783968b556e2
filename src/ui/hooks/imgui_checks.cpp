// The launcher's handler of failed ImGui checks: it carries on, as a build of ImGui without its
// checks would. An executable that defines its own (the UI tests fail with the check's text)
// never pulls this object in.
#include "imgui.h"

void quillmarsh::ui::imgui_check_failed(const char*, const char*, int) {}
