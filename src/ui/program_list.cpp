/*
 * Draws the main screen's program rows, the footer with its language menu, and the frame around
 * the details. A click on a row writes that row's index to `selected`; the details panel takes
 * such an index and checks it against the list before use. The language options edit the settings
 * in place, and the menu around them compares the result with a copy taken beforehand, so only a
 * real change reaches the shared language flag and the saved settings.
 */
#include "ui/program_list.hpp"

#include <array>

#include "lang/lang.hpp"
#include "ui/details_page.hpp"
#include "ui/fonts.hpp"

namespace quillmarsh {

namespace {

constexpr ui::Rgb ROW_HOVER{52, 56, 65};
constexpr ui::Rgb NAME_COLOUR{230, 232, 236};
constexpr ui::Rgb SUB_LINE_COLOUR{150, 150, 150};

// Text whose left edge is at `at.x` and whose middle is at `at.y`.
void paint_text(ImDrawList* draw, ui::Font face, ImVec2 at, ui::Rgb colour, const std::string& text) {
    // ImGui places text by its top edge, so half the font height is taken off: a 16 pixel font
    // with its middle at 100 starts at 92.
    ImFont* f = ui::font(face);
    float height = f->FontSize;
    draw->AddText(f, height, ImVec2(at.x, at.y - height * 0.5f), ui::to_u32(colour), text.data(),
                  text.data() + text.size());
    ui::observe_painted_text(text);
}

}  // namespace

// The order of the tests decides: a running program says so even without a located executable, and
// a version left from an earlier probe is not shown once the executable is gone.
std::string program_sub_line(const ProgramEntry& entry) {
    if (entry.running) return "running";
    if (!entry.exe) return translate("not installed");
    if (!entry.version) return "installed";
    return "version " + *entry.version;
}

void draw_program_list(std::vector<ProgramEntry>& programs, std::size_t& selected) {
    ui::label("QUILLMARSH", ui::Font::Size15Strong, ACCENT_BLUE);
    ui::weak(translate("Launcher"));
    ui::space(ui::pt(14));
    ui::weak(translate("Apps"));
    ui::space(ui::pt(4));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const ProgramEntry& entry = programs[i];
        // Each row's button has the same name, so the index keeps their ImGui IDs apart.
        ui::ScopedId id(static_cast<int>(i));
        ImVec2 at = ImGui::GetCursorScreenPos();
        // ImGui does not accept an invisible button of zero width, hence at least one pixel.
        float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        bool clicked = ImGui::InvisibleButton("row", ImVec2(width, ui::pt(46)));
        bool hovered = ImGui::IsItemHovered();
        ImVec2 end(at.x + width, at.y + ui::pt(46));
        if (i == selected) {
            draw->AddRectFilled(at, end, ui::to_u32(ACCENT_BLUE, 89), ui::pt(6));
        } else if (hovered) {
            draw->AddRectFilled(at, end, ui::to_u32(ROW_HOVER), ui::pt(6));
        }
        if (entry.icon) {
            draw->AddImage(entry.icon->id, ImVec2(at.x + ui::pt(6), at.y + ui::pt(5)),
                          ImVec2(at.x + ui::pt(42), at.y + ui::pt(41)));
        }
        paint_text(draw, ui::Font::Size15, ImVec2(at.x + ui::pt(52), at.y + ui::pt(14)), NAME_COLOUR, entry.entry.name);
        paint_text(draw, ui::Font::Size11_5, ImVec2(at.x + ui::pt(52), at.y + ui::pt(32)), SUB_LINE_COLOUR, program_sub_line(entry));
        // Set after the row is painted, so the clicked row gets its highlight in the next frame.
        if (clicked) selected = i;
    }
}

void draw_footer(Settings& settings, const std::string& status) {
    // Wrapped at the footer's width; the footer is as tall as the wrapped line (run_frame).
    ui::wrapped(translate(status), ui::Font::Body, ui::WEAK_TEXT_COLOUR);
    draw_language_menu(settings);
}

void draw_language_menu(Settings& settings) {
    std::string before = settings.language;
    ImGui::AlignTextToFramePadding();
    ui::weak(translate("Language"));
    ui::same_line();
    std::string face = format_language_label(settings.language);
    if (ui::begin_combo("language", face)) {
        draw_language_options(settings.language);
        ui::end_combo();
    }
    if (settings.language != before) {
        UI_GERMAN.store(language_is_german(settings.language));
        save_settings(settings);
    }
}

void draw_language_options(std::string& language) {
    static constexpr std::array<const char*, 3> VALUES{"auto", "de", "en"};
    for (const char* value : VALUES) {
        std::string shown = format_language_label(value);
        ui::ScopedId id(value);
        // ImGui builds the ID from "###" onwards, so a translated label does not change it; the
        // scope above separates the three options.
        if (ImGui::Selectable((shown + "###option").c_str(), language == value) && language != value) language = value;
    }
}

void draw_details_panel(std::vector<ProgramEntry>& programs, std::size_t selected, Settings& settings,
                        std::string& status, AppCore& core, bool& confirm_remove) {
    // Also covers an empty list, where even index 0 is out of range.
    if (selected >= programs.size()) return;
    if (ui::begin_area("details", ImVec2(0, 0))) {
        draw_program_details(programs, settings, status, core, confirm_remove, selected);
    }
    ui::end_area();
}

}  // namespace quillmarsh
