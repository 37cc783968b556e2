#pragma once
#include "imgui.h"

namespace quillmarsh::ui {

// The toolkit's dark style with the launcher's colours and rounding, its sizes times the kit's
// scale; every call starts again from the toolkit's defaults. The system's light or dark
// preference is not followed.
void apply_launcher_style(ImGuiStyle& style);

// Sets the kit's scale and remakes the current context's fonts and style at it. The renderer's
// copy of the font atlas is the caller's to remake.
void rescale_ui(float scale);

}  // namespace quillmarsh::ui
