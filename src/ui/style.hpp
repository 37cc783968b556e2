#pragma once
#include "imgui.h"

namespace quillmarsh::ui {

// The toolkit's dark style with the launcher's colours and rounding. The system's light or dark
// preference is not followed.
void apply_launcher_style(ImGuiStyle& style);

}  // namespace quillmarsh::ui
