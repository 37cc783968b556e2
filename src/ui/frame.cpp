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

constexpr float SIDE_PANEL_WIDTH = 230.0f;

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

// The footer's height follows its contents: the status line and the language row.
float footer_height() {
    ImGui::PushFont(ui::font(ui::Font::Body));
    float content = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeight();
    ImGui::PopFont();
    return std::max(20.0f, content + 6.0f + 12.0f);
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
        {
            ui::Panel side("apps", ImVec2(0, 0), ImVec2(SIDE_PANEL_WIDTH, display.y), SIDE_PANEL_BACKGROUND,
                           ui::Margins::all(12));
            draw_program_list(app.programs, app.selected);
        }
        float rest = std::max(0.0f, display.x - SIDE_PANEL_WIDTH);
        float footer = footer_height();
        {
            ui::Panel bottom("footer", ImVec2(SIDE_PANEL_WIDTH, display.y - footer), ImVec2(rest, footer),
                             MAIN_BACKGROUND, {28, 28, 6, 12});
            draw_footer(app.settings, app.status);
        }
        ui::Panel central("central", ImVec2(SIDE_PANEL_WIDTH, 0), ImVec2(rest, std::max(0.0f, display.y - footer)),
                          MAIN_BACKGROUND, ui::Margins::all(28));
        draw_details_panel(app.programs, app.selected, app.settings, app.status, app.core, app.confirm_remove);
    } else {
        {
            ui::Panel central("central", ImVec2(0, 0), display, MAIN_BACKGROUND, ui::Margins::all(28));
            forward_signed_out_page(app.core, app.logo);
        }
        ui::request_repaint_after(200ms);
    }
    // A new screen or language is drawn whole at once, not half in the old one until the timer.
    frame.view = static_cast<std::uint64_t>(app.core.screen) | (UI_GERMAN.load() ? 0x100u : 0u);
}

}  // namespace quillmarsh
