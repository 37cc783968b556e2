#include "ui/style.hpp"

#include <initializer_list>

#include "ui/fonts.hpp"
#include "ui/kit.hpp"

namespace quillmarsh::ui {

namespace {

struct ColourSetting {
    ImGuiCol slot;
    Rgb colour;
};

// The launcher's visual settings onto ImGui's dark style:
//
// | visual setting                                  | colour        | ImGui slots                                   |
// |-------------------------------------------------|---------------|-----------------------------------------------|
// | text without a colour of its own                | 230, 232, 236 | Text                                          |
// | background of panels                            | 27, 29, 33    | WindowBg, ChildBg                             |
// | background of windows, popups and menus         | 33, 35, 40    | PopupBg, MenuBarBg                            |
// | text fields and other sunken areas              | 18, 19, 22    | FrameBg                                       |
// | selected text and selected items                | 61, 139, 255  | Header, TextSelectedBg                        |
// | fills of non-interactive widgets and at rest    | 42, 45, 52    | Button; FrameBg pushed by the kit (see below) |
// | fills of hovered widgets                        | 52, 56, 65    | ButtonHovered, FrameBgHovered, HeaderHovered  |
// | corner radius of widgets (all states)           | 4             | FrameRounding                                 |
//
// Pressed and open fills, strokes, shadows and the other radii (grab, popup, child) keep the
// dark defaults. ImGui draws tick boxes and combo faces on FrameBg, which is also the sunken
// text field: the style gives FrameBg the sunken colour, and the kit's tick box and combo box
// push the fill at rest for their own face.
constexpr std::initializer_list<ColourSetting> COLOURS = {
    {ImGuiCol_Text, {230, 232, 236}},
    {ImGuiCol_WindowBg, {27, 29, 33}},
    {ImGuiCol_ChildBg, {27, 29, 33}},
    {ImGuiCol_PopupBg, {33, 35, 40}},
    {ImGuiCol_MenuBarBg, {33, 35, 40}},
    {ImGuiCol_FrameBg, {18, 19, 22}},
    {ImGuiCol_Header, {61, 139, 255}},
    {ImGuiCol_TextSelectedBg, {61, 139, 255}},
    {ImGuiCol_Button, {42, 45, 52}},
    {ImGuiCol_ButtonHovered, {52, 56, 65}},
    {ImGuiCol_FrameBgHovered, {52, 56, 65}},
    {ImGuiCol_HeaderHovered, {52, 56, 65}},
};

}  // namespace

void apply_launcher_style(ImGuiStyle& style) {
    style = ImGuiStyle();  // the default sizes, so that a new scale never multiplies an old one
    ImGui::StyleColorsDark(&style);
    for (const auto& setting : COLOURS) style.Colors[setting.slot] = to_vec4(setting.colour);
    style.FrameRounding = 4.0f;
    style.ScaleAllSizes(scale());
    // ImGui leaves the outlines at their pixel width; here they are one point, as every size.
    style.WindowBorderSize *= scale();
    style.ChildBorderSize *= scale();
    style.PopupBorderSize *= scale();
    style.FrameBorderSize *= scale();
    style.TabBorderSize *= scale();
}

void rescale_ui(float new_scale) {
    set_scale(new_scale);
    build_fonts(ImGui::GetIO());
    apply_launcher_style(ImGui::GetStyle());
}

}  // namespace quillmarsh::ui
