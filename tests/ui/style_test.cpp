// The launcher's look through the headless harness: the fills that the drawn widgets get, and
// the corner radii of the style.
#include "ui/style.hpp"

#include <gtest/gtest.h>

#include <set>

#include "harness.hpp"
#include "ui/widgets.hpp"

namespace quillmarsh {
namespace {

constexpr ImU32 REST = IM_COL32(42, 45, 52, 255);
constexpr ImU32 SUNKEN = IM_COL32(18, 19, 22, 255);
constexpr ImU32 HOVERED = IM_COL32(52, 56, 65, 255);

// The colours of every vertex drawn inside the item's rectangle in the last frame.
std::set<ImU32> colours_in(const test::UiItem* item) {
    std::set<ImU32> colours;
    if (!item) return colours;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
            if (item->rect.Contains(vertex.pos)) colours.insert(vertex.col);
        }
    }
    return colours;
}

class StyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui.set_draw([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("look", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::checkbox("tick", "A tick box", ticked);
            ImGui::SetNextItemWidth(200);
            if (ui::begin_combo("box", "A combo face")) {
                ui::text_field("inner", inner);
                ui::end_combo();
            }
            ui::text_field("field", text);
            ImGui::End();
        });
        ui.frames(2);
    }
    test::UiHarness ui;
    bool ticked = false;
    std::string text = "typed";
    std::string inner;
};

TEST_F(StyleTest, TickBoxesAndComboFacesRestOnTheWidgetFillAndTextFieldsStaySunken) {
    struct Case {
        const char* item;
        ImU32 fill;
    };
    for (const Case& c : {Case{"###tick", REST}, Case{"##box", REST}, Case{"##field", SUNKEN}}) {
        SCOPED_TRACE(c.item);
        auto colours = colours_in(ui.find(c.item));
        EXPECT_TRUE(colours.count(c.fill));
        EXPECT_FALSE(colours.count(c.fill == REST ? SUNKEN : REST));
    }
    // Hovered, they keep the hover fill.
    for (const char* item : {"###tick", "##box"}) {
        SCOPED_TRACE(item);
        ui.hover(item);
        EXPECT_TRUE(colours_in(ui.find(item)).count(HOVERED));
    }
    // A field inside the open combo box is a sunken field again.
    ASSERT_TRUE(ui.click("##box"));
    ui.frame();
    EXPECT_TRUE(colours_in(ui.find("##inner")).count(SUNKEN));
}

TEST(Style, OnlyTheWidgetRadiusIsFour) {
    ImGuiStyle defaults;
    ImGuiStyle style;
    ui::apply_launcher_style(style);
    EXPECT_EQ(style.FrameRounding, 4.0f);
    EXPECT_EQ(style.GrabRounding, defaults.GrabRounding);
    EXPECT_EQ(style.PopupRounding, defaults.PopupRounding);
    EXPECT_EQ(style.ChildRounding, defaults.ChildRounding);
    EXPECT_EQ(style.WindowRounding, defaults.WindowRounding);
}

}  // namespace
}  // namespace quillmarsh
