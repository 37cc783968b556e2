#pragma once
// The window shell: one GLFW window with an OpenGL 3 context and ImGui, on the main thread.
#include <functional>
#include <string>

#include "main/window_options.hpp"
#include "platform/expected.hpp"
#include "ui/app.hpp"

namespace quillmarsh::ui {

// The application's per-frame update.
using FrameFunction = std::function<void(WindowFrame&)>;
// Called once when the window and the toolkit are ready, before the first frame.
using ShellStart = std::function<FrameFunction(GuiContext&)>;

// Runs the window until it closes; the error is the toolkit's description when the window
// system or the OpenGL context cannot start.
// `make_options` runs while the window system starts.
Expected<void, std::string> run_window_shell(const std::function<WindowOptions()>& make_options,
                                             const ShellStart& start);

}  // namespace quillmarsh::ui
