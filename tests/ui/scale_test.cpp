// Sizes in points at a display scaling: panels, rows, buttons, the signed-out column, the fonts
// and the style come out as points times the content scale, and a new scale remakes them.
#include <gtest/gtest.h>

#include <functional>

#include "harness.hpp"
#include "lang/lang.hpp"
#include "support/test_support.hpp"
#include "ui/details_page.hpp"
#include "ui/fonts.hpp"
#include "ui/message_cards.hpp"
#include "ui/style.hpp"

namespace quillmarsh {
namespace {

const std::vector<float> SCALES = {1.0f, 1.25f, 1.5f, 2.0f};

ImGuiWindow* window(const char* name) {
    ImGuiWindow* found = ImGui::FindWindowByName(name);
    EXPECT_TRUE(found) << name;
    return found;
}

// The sizes the scale must reach: fonts baked at it, the style's sizes multiplied.
void expect_fonts_and_style_at(float scale) {
    EXPECT_FLOAT_EQ(ui::font(ui::Font::Body)->FontSize, 14.0f * scale);
    EXPECT_FLOAT_EQ(ui::font(ui::Font::Small)->FontSize, 11.0f * scale);
    EXPECT_FLOAT_EQ(ui::font(ui::Font::Size30Strong)->FontSize, 30.0f * scale);
    EXPECT_EQ(ImGui::GetIO().FontDefault, ui::font(ui::Font::Body));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGuiStyle defaults;
    EXPECT_FLOAT_EQ(style.FramePadding.x, std::floor(defaults.FramePadding.x * scale));
    EXPECT_FLOAT_EQ(style.FramePadding.y, std::floor(defaults.FramePadding.y * scale));
    EXPECT_FLOAT_EQ(style.ItemSpacing.x, std::floor(defaults.ItemSpacing.x * scale));
    EXPECT_FLOAT_EQ(style.ScrollbarSize, std::floor(defaults.ScrollbarSize * scale));
    EXPECT_FLOAT_EQ(style.FrameRounding, std::floor(4.0f * scale));
    // The one-point outlines of windows, popups and child areas.
    EXPECT_FLOAT_EQ(style.WindowBorderSize, scale);
    EXPECT_FLOAT_EQ(style.PopupBorderSize, scale);
    EXPECT_FLOAT_EQ(style.ChildBorderSize, scale);
}

class ScaleTest : public ::testing::Test {
protected:
    void SetUp() override { UI_GERMAN.store(false); }
    void TearDown() override { UI_GERMAN.store(false); }
    test::TempDir dir;
    test::EnvGuard env;
    test::RecordedServices services;
};

TEST_F(ScaleTest, MainScreenSizesArePointsTimesTheScale) {
    env.set("APPDATA", dir.file("roaming"));
    for (float s : SCALES) {
        SCOPED_TRACE(s);
        test::UiHarness ui(ImVec2(860 * s, 520 * s), s);
        LauncherApp app = test::make_test_app(Screen::Main);
        ProgramEntry entry;
        entry.entry.id = "morvia";
        entry.entry.name = "Morvia";
        entry.exe = "/apps/morvia-app.exe";
        app.programs.push_back(std::move(entry));
        ui.set_draw([&] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
        });
        ui.frames(2);
        expect_fonts_and_style_at(s);
        // ImGui places windows on whole pixels.
        // The side panel is 230 points wide (345 px at 150 %); the others start beside it.
        ImGuiWindow* side = window("apps");
        ImGuiWindow* central = window("central");
        ImGuiWindow* footer = window("footer");
        ASSERT_TRUE(side && central && footer);
        EXPECT_NEAR(side->Size.x, 230.0f * s, 1.0f);
        EXPECT_NEAR(side->Size.y, 520.0f * s, 1.0f);
        EXPECT_NEAR(central->Pos.x, 230.0f * s, 1.0f);
        EXPECT_NEAR(footer->Pos.x, 230.0f * s, 1.0f);
        EXPECT_NEAR(central->WindowPadding.x, 28.0f * s, 1.0f);
        EXPECT_NEAR(side->WindowPadding.x, 12.0f * s, 1.0f);
        // A program row is 46 points high; the launch button at least 130 x 38 points.
        const auto* row = ui.find("installed");  // the sub-line, painted into its row
        ASSERT_TRUE(row);
        EXPECT_NEAR(row->rect.GetHeight(), 46.0f * s, 1.0f);
        EXPECT_NEAR(row->rect.GetWidth(), (230.0f - 2 * 12.0f) * s, 1.0f);
        const auto* launch = ui.find("  Launch  ");
        ASSERT_TRUE(launch);
        EXPECT_NEAR(launch->rect.GetWidth(), 130.0f * s, 1.0f);
        EXPECT_NEAR(launch->rect.GetHeight(), 38.0f * s, 1.0f);
        // The footer holds the status line and the language combo at the scaled fonts.
        EXPECT_GE(footer->Size.y, 6.0f * s + 12.0f * s + 2 * 14.0f * s);
    }
}

TEST_F(ScaleTest, SignedOutColumnIs420PointsWide) {
    for (float s : SCALES) {
        SCOPED_TRACE(s);
        test::UiHarness ui(ImVec2(860 * s, 520 * s), s);
        LauncherApp app = test::make_test_app(Screen::SignIn);
        ui.set_draw([&] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
        });
        ui.frames(2);
        const auto* email = ui.find("##email");
        ASSERT_TRUE(email);
        EXPECT_NEAR(email->rect.GetWidth(), 420.0f * s, 1.0f);
        const auto* sign_in = ui.find("  Sign in  ");
        ASSERT_TRUE(sign_in);
        EXPECT_FLOAT_EQ(sign_in->rect.GetHeight(), 32.0f * s);
        EXPECT_GE(sign_in->rect.GetWidth(), 120.0f * s);
    }
}

TEST_F(ScaleTest, ANewScaleRemakesFontsAndStyleFromTheDefaults) {
    test::UiHarness ui;
    ui.set_draw([] { ui::label("text"); });
    ui.frame();
    expect_fonts_and_style_at(1.0f);
    // Twice the same scale multiplies nothing twice; back to 1 gives the sizes of 100 % again.
    for (float s : {1.5f, 1.5f, 2.0f, 1.0f}) {
        SCOPED_TRACE(s);
        ui::rescale_ui(s);
        EXPECT_FLOAT_EQ(ui::scale(), s);
        EXPECT_FLOAT_EQ(ui::pt(230), 230.0f * s);
        expect_fonts_and_style_at(s);
        EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
        ui.frame();
        const auto* text = ui.find("text");
        ASSERT_TRUE(text);
        EXPECT_NEAR(text->rect.GetHeight(), ImGui::GetIO().FontDefault->FontSize, 1.0f);
    }
}

// A panel of its own for a piece of a page, as the central panel lays it out.
void in_panel(ImVec2 size, const std::function<void()>& draw) {
    ui::Panel panel("piece", ImVec2(0, 0), size, MAIN_BACKGROUND, ui::Margins::all(ui::pt(28)));
    draw();
}

TEST_F(ScaleTest, TheDetailsPagesActionButtonsAre38PointsHigh) {
    for (float s : SCALES) {
        SCOPED_TRACE(s);
        test::UiHarness ui(ImVec2(1400 * s, 400 * s), s);
        ProgramEntry entry;
        entry.entry.id = "morvia";
        entry.entry.name = "Morvia";
        entry.exe = "/apps/morvia-app.exe";
        entry.running = true;
        DetailClicks clicks;
        ui.set_draw([&] { in_panel(ImGui::GetIO().DisplaySize, [&] { draw_program_actions(entry, clicks); }); });
        ui.frames(2);
        for (const char* label : {"  Running  ", "Close", "Force quit", "Show folder", "Choose file..."}) {
            SCOPED_TRACE(label);
            const auto* button = ui.find(label);
            ASSERT_TRUE(button);
            EXPECT_FLOAT_EQ(button->rect.GetHeight(), 38.0f * s);
        }
    }
}

TEST_F(ScaleTest, ALinkBesideA32PointButtonSitsOnItsMiddleLine) {
    struct Case {
        Screen screen;
        const char* button;
        const char* link;
    };
    const Case cases[] = {{Screen::CreateAccount, "  Create account  ", "Back to sign in"},
                          {Screen::Terms, "  Accept and continue  ", "Sign out"}};
    for (float s : SCALES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.link << " at " << s);
            test::UiHarness ui(ImVec2(860 * s, 1400 * s), s);
            LauncherApp app = test::make_test_app(c.screen);
            app.core.legal = Legal{};
            ui.set_draw([&] {
                ui::WindowFrame frame;
                run_frame(app, ui.gui(), frame);
            });
            ui.frames(2);
            const auto* button = ui.find(c.button);
            const auto* link = ui.find(c.link);
            ASSERT_TRUE(button && link);
            EXPECT_FLOAT_EQ(button->rect.GetHeight(), 32.0f * s);
            // The link's text ends at the bottom of its item; its middle is half a line above.
            const float text_middle = link->rect.Max.y - ui::font(ui::Font::Body)->FontSize * 0.5f;
            EXPECT_NEAR(text_middle, button->rect.GetCenter().y, 1.0f);
        }
    }
}

// The vertices drawn in one colour this frame.
std::vector<ImVec2> vertices_in(ImU32 colour) {
    std::vector<ImVec2> found;
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
            if (v.col == colour) found.push_back(v.pos);
        }
    }
    return found;
}

TEST_F(ScaleTest, TheNewsCardsOutlineIsOnePointWide) {
    for (float s : SCALES) {
        SCOPED_TRACE(s);
        test::UiHarness ui(ImVec2(860 * s, 600 * s), s);
        // Without smoothing and corners, each side of the outline is one quad as wide as the line.
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().FrameRounding = 0.0f;
        Settings settings;
        AppCore core = test::make_test_app(Screen::Main).core;
        Message message;
        message.id = "m";
        message.level = "warning";  // its colour is the outline's alone: no title, no link
        message.body = "Body";
        core.messages = {message};
        ui.set_draw([&] { in_panel(ImGui::GetIO().DisplaySize, [&] { draw_message_cards(settings, core); }); });
        ui.frames(2);
        auto outline = vertices_in(ui::to_u32(WARNING_ORANGE));
        ASSERT_FALSE(outline.empty());
        float top = outline[0].y;
        for (const ImVec2& v : outline) top = std::min(top, v.y);
        float bottom_of_top_side = top;
        for (const ImVec2& v : outline) {
            if (v.y < top + 4.0f * s) bottom_of_top_side = std::max(bottom_of_top_side, v.y);
        }
        EXPECT_NEAR(bottom_of_top_side - top, 1.0f * s, 0.01f);
    }
}

}  // namespace
}  // namespace quillmarsh
