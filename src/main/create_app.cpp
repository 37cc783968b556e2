#include "main/create_app.hpp"

#include <future>

#include "lang/lang.hpp"
#include "main/icon.hpp"
#include "main/tray.hpp"
#include "ui/style.hpp"

namespace quillmarsh {

LauncherApp create_app(GuiContext& gui) {
    ui::apply_launcher_style(ImGui::GetStyle());
    Settings settings = load_settings();
    UI_GERMAN.store(language_is_german(settings.language));
    // The tray icon (its picture resampled from the logo, its window made) comes on a thread of
    // its own, beside the next steps and the first frames.
    auto tray = std::async(std::launch::async, [settings] { return build_tray_icon(settings); });
    auto logo = load_png_texture(gui, "launcher_logo", LOGO_PNG());
    AppCore core = create_app_core(settings.dismissed);
    auto programs = build_program_entries(gui, settings);
    return LauncherApp{std::move(core), std::move(logo), std::move(programs), std::move(settings), "",
                       std::move(tray), 0, false};
}

}  // namespace quillmarsh
