#include <algorithm>

#include "lang/lang.hpp"
#include "main/constants.hpp"
#include "main/control.hpp"
#include "platform/windows.hpp"
#include "ui/app.hpp"
#include "ui/fonts.hpp"
#include "ui/program_list.hpp"
#include "ui/results.hpp"
#include "ui/signed_out.hpp"

namespace quillmarsh {

using namespace std::chrono_literals;

bool window_close_requested(const ui::WindowFrame& frame) { return frame.close_requested; }

namespace {

// Sizes in points.
constexpr float SIDE_PANEL_WIDTH = 230.0f;
constexpr ui::Margins FOOTER_MARGINS{28, 28, 6, 12};
constexpr float FOOTER_MIN_HEIGHT = 20.0f;

ui::Margins footer_margins() {
    return {ui::pt(FOOTER_MARGINS.left), ui::pt(FOOTER_MARGINS.right), ui::pt(FOOTER_MARGINS.top),
            ui::pt(FOOTER_MARGINS.bottom)};
}

// For any kind but StatusText, the notice's text is a program id. Settings are saved only if that
// id had an entry in paths, but matching programs are refreshed either way.
void apply_notices(LauncherApp& app, std::vector<Notice> notices) {
    for (auto& notice : notices) {
        if (notice.kind == Notice::Kind::StatusText) {
            app.status = std::move(notice.text);
            continue;
        }
        if (app.settings.paths.erase(notice.text) > 0) save_settings(app.settings);
        for (auto& entry : app.programs) {
            if (entry.entry.id == notice.text) refresh_program_entry(entry, app.settings);
        }
    }
}

// The footer's height follows its contents: the status line wrapped at the footer's inner width,
// and the language row below it.
float footer_height(const std::string& status, float width) {
    const ui::Margins margins = footer_margins();
    float inner = width - margins.left - margins.right;
    float text = ui::wrapped_height(translate(status), ui::Font::Body, inner);
    ImGui::PushFont(ui::font(ui::Font::Body));
    float content = text + ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight();
    ImGui::PopFont();
    return std::max(ui::pt(FOOTER_MIN_HEIGHT), content + margins.top + margins.bottom);
}

}  // namespace

void run_frame(LauncherApp& app, GuiContext& gui, ui::WindowFrame& frame) {
    (void)gui;
    // 1. A close hides the window until a quit was asked for.
    if (window_close_requested(frame) && !QUITTING.load()) {
        frame.cancel_close = true;
        if (auto window = platform::find_own_window(WINDOW_TITLE)) platform::hide_window(*window);
    }
    // 2. Program entries.
    for (auto& entry : app.programs) {
        entry.running = !running_program_pids(entry.entry.id).empty();
        if (entry.version_rx) {
            if (auto answer = entry.version_rx->try_receive()) {
                entry.version = std::move(*answer);
                entry.version_rx.reset();
            } else {
                ui::request_repaint_after(100ms);
            }
        }
    }
    // 3.
    ui::request_repaint_after(800ms);
    // 4.
    apply_notices(app, handle_worker_results(app.core));
    // 5. Layout.
    ImVec2 display = ImGui::GetIO().DisplaySize;
    if (app.core.screen == Screen::Main) {
        const float side_width = ui::pt(SIDE_PANEL_WIDTH);
        {
            ui::Panel side("apps", ImVec2(0, 0), ImVec2(side_width, display.y), SIDE_PANEL_BACKGROUND,
                           ui::Margins::all(ui::pt(12)));
            draw_program_list(app.programs, app.selected);
        }
        float rest = std::max(0.0f, display.x - side_width);
        float footer = footer_height(app.status, rest);
        {
            ui::Panel bottom("footer", ImVec2(side_width, display.y - footer), ImVec2(rest, footer),
                             MAIN_BACKGROUND, footer_margins());
            draw_footer(app.settings, app.status);
        }
        ui::Panel central("central", ImVec2(side_width, 0), ImVec2(rest, std::max(0.0f, display.y - footer)),
                          MAIN_BACKGROUND, ui::Margins::all(ui::pt(28)));
        draw_details_panel(app.programs, app.selected, app.settings, app.status, app.core, app.confirm_remove);
    } else {
        {
            ui::Panel central("central", ImVec2(0, 0), display, MAIN_BACKGROUND, ui::Margins::all(ui::pt(28)));
            forward_signed_out_page(app.core, app.logo);
        }
        ui::request_repaint_after(200ms);
    }
    // A new screen or language is drawn whole at once, not half in the old one until the timer.
    frame.view = static_cast<std::uint64_t>(app.core.screen) | (UI_GERMAN.load() ? 0x100u : 0u);
}

}  // namespace quillmarsh
