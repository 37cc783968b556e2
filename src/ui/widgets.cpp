#include "ui/widgets.hpp"

#include <algorithm>

#include "imgui_internal.h"
#include "ui/fonts.hpp"

namespace quillmarsh::ui {

bool checkbox(const char* id, std::string_view text, bool& value) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(REST_FILL));
    bool changed = ImGui::Checkbox((std::string("###") + id).c_str(), &value);
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    // The text wraps at the column's edge; a click on it ticks the box as well.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    observe_painted_text(text);
    if (ImGui::IsItemClicked()) {
        value = !value;
        changed = true;
    }
    return changed;
}

bool selectable(std::string_view text, bool selected) {
    note_drawn_text(text);
    std::string shown(text);
    return ImGui::Selectable((shown + "###selectable").c_str(), selected);
}

float small_button_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

bool small_button(std::string_view text) {
    note_drawn_text(text);
    std::string shown(text);
    return ImGui::SmallButton((shown + "###small").c_str());
}

bool text_button(const char* id, std::string_view text, const ButtonLook& look, bool active, Font face) {
    return painted_button((std::string("###") + id).c_str(), text, look, active, face);
}

void hover_text(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    std::string shown(text);
    ImGui::SetTooltip("%s", shown.c_str());
    observe_painted_text(shown);
}

void progress_bar(float fraction, float width) {
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(width, 0.0f), "");
}

MenuButton::MenuButton(const char* id, std::string_view text) {
    ImGui::PushID(id);
    if (button(text)) ImGui::OpenPopup("menu");
    ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    open_ = ImGui::BeginPopup("menu");
    if (open_) close_popup_on_escape();
}

MenuButton::~MenuButton() {
    if (open_) ImGui::EndPopup();
    ImGui::PopID();
}

void MenuButton::close() { ImGui::CloseCurrentPopup(); }

OutlineFrame::OutlineFrame(Rgb colour, float margin) : colour_(colour), margin_(margin) {
    start_ = ImGui::GetCursorScreenPos();
    width_ = std::max(2 * margin + pt(1.0f), ImGui::GetContentRegionAvail().x);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0.0f, margin));
    ImGui::Indent(margin);
    // Wrapped texts end at the frame's inner right edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width_ - 2 * margin);
}

OutlineFrame::~OutlineFrame() {
    ImGui::PopTextWrapPos();
    ImGui::Unindent(margin_);
    ImGui::Dummy(ImVec2(0.0f, margin_ - ImGui::GetStyle().ItemSpacing.y));
    ImGui::EndGroup();
    ImVec2 end(start_.x + width_, ImGui::GetItemRectMax().y);
    // No fill: the outline can be drawn after the contents.
    ImGui::GetWindowDrawList()->AddRect(start_, end, to_u32(colour_), ImGui::GetStyle().FrameRounding, 0, pt(1.0f));
}

Grid::Grid(const char* id, int columns, float column_spacing, float row_spacing) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(column_spacing * 0.5f, row_spacing * 0.5f));
    open_ = ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit);
    ImGui::PopStyleVar();
    if (!open_) return;
    // The columns fit their contents; the last takes the width left, so that its texts wrap
    // there instead of running past the area's edge.
    for (int column = 0; column < columns; ++column) {
        bool last = column == columns - 1;
        ImGui::TableSetupColumn(nullptr, last ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed);
    }
}

Grid::~Grid() {
    if (open_) ImGui::EndTable();
}

void Grid::next_cell() {
    if (open_) ImGui::TableNextColumn();
}

}  // namespace quillmarsh::ui
