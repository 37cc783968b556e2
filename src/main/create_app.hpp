#pragma once
// The application constructor that the window shell calls once before the first frame.
#include "ui/app.hpp"

namespace quillmarsh {

LauncherApp create_app(GuiContext& gui);

}  // namespace quillmarsh
