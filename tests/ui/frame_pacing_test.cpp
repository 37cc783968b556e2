// The window shell's frame pacing through the headless harness: after an input the shell draws
// until the picture is final (a popup opened and sized, a tooltip shown, a new screen or
// language drawn whole), within a bound; and it renders no picture that is already on screen.
#include "ui/frame_pacing.hpp"

#include <algorithm>

#include "imgui_internal.h"
#include "main_page.hpp"

namespace quillmarsh {
namespace {

class FramePacingTest : public test::MainPageTest {
protected:
    void SetUp() override {
        MainPageTest::SetUp();
        // Time stands almost still: the spinner and the text cursor keep their looks, so a
        // changed picture comes from the input alone.
        ImGui::GetIO().DeltaTime = 1e-4f;
        ImGui::GetIO().DisplaySize = ImVec2(860, 520);  // the window's size: the forms scroll
        ui.set_draw([this] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
            view = frame.view;
        });
        pointer_to(ImVec2(5, 5));
    }

    // One frame of the shell; whether the pacer asks for another.
    bool frame(bool input) {
        ui.frame();
        return pacer.needs_another_frame(*ImGui::GetCurrentContext(), view, input);
    }
    void pointer_to(ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        frame(true);
        settle();
    }
    // Frames while the pacer asks for them, as the shell draws them; each is handed to
    // `watch` with the pacer's answer. Gives how many were drawn.
    int settle(bool more = true, const std::function<void(bool)>& watch = {}) {
        int drawn = 0;
        while (more && drawn <= ui::MAX_SETTLE_FRAMES + 1) {
            more = frame(false);
            ++drawn;
            if (watch) watch(more);
        }
        return drawn;
    }
    // Presses on the widget in one input frame and lets go in the next.
    void click(std::string_view label, const std::function<void(bool)>& watch = {}) {
        const auto* item = ui.find(label);
        ASSERT_TRUE(item) << label;
        pointer_to(item->rect.GetCenter());
        ImGui::GetIO().MouseDown[0] = true;
        frame(true);
        ImGui::GetIO().MouseDown[0] = false;
        settle(frame(true), watch);
    }
    // Whether the picture the shell stopped at stays as it is in the frames that follow.
    bool picture_is_final() {
        ui::FramePacer screen;
        screen.picture_changed(*ImGui::GetDrawData(), {}, 1, 1);
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            ui.frame();
            same = !screen.picture_changed(*ImGui::GetDrawData(), {}, 1, 1) && same;
        }
        return same;
    }
    static const ImGuiWindow* open_popup() {
        const auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
        return stack.empty() ? nullptr : stack.back().Window;
    }
    static bool drawn_sized(const ImGuiWindow* window) {
        return window && window->Active && !window->Hidden && window->Size.x > 0 && window->Size.y > 0;
    }

    ui::FramePacer pacer;
    std::uint64_t view = 0;
};

TEST_F(FramePacingTest, AClickOnAMenuButtonDrawsUntilThePopupIsDrawnSizedThenStops) {
    sign_in("Ana", "ana@example.test");
    settle();
    std::vector<std::pair<bool, bool>> frames;  // popup drawn sized, another frame asked for
    click("Account", [&](bool more) { frames.emplace_back(drawn_sized(open_popup()), more); });
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_TRUE(frames[i].second) << "frame " << i;
    EXPECT_FALSE(frames.back().second) << "then it waits again";
    EXPECT_TRUE(frames.back().first) << "the menu is on screen, not one timer tick later";
    EXPECT_TRUE(ui.has("Save my data (data export)"));
    EXPECT_TRUE(picture_is_final());
}

TEST_F(FramePacingTest, EveryInputEndsOnAFinalPicture) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> input;
        std::function<bool()> shown;
    };
    const std::vector<Case> cases = {
        {"a combo box opens", [] {}, [this] { click("##language"); },
         [] { return drawn_sized(open_popup()); }},
        {"a language is chosen", [this] { click("##language"); }, [this] { click("Deutsch###option"); },
         [this] { return !open_popup() && UI_GERMAN.load() && ui.has(translate("Choose file...")); }},
        {"a popup closes at a press beside it", [this] { click("Account"); },
         [this] {
             pointer_to(ImVec2(700, 400));  // nothing there
             ImGui::GetIO().MouseDown[0] = true;
             settle(frame(true));
             ImGui::GetIO().MouseDown[0] = false;
             settle(frame(true));
         },
         [] { return !open_popup(); }},
        {"a hover text appears",
         [] {},
         [this] {
             const auto* item = ui.find("Choose file...");
             ASSERT_TRUE(item);
             pointer_to(item->rect.GetCenter());
         },
         [] { return drawn_sized(ImGui::FindWindowByName("##Tooltip_00")); }},
        {"the signed-out page opens another screen",
         [this] {
             SESSION.replace(std::nullopt);
             app.core.screen = Screen::SignIn;
             settle();
         },
         [this] { click("Create an account"); },
         [this] {
             // The form is taller than the window: its scroll bar comes a frame after it.
             const auto& windows = ImGui::GetCurrentContext()->Windows;
             return app.core.screen == Screen::CreateAccount &&
                    std::any_of(windows.begin(), windows.end(), [](auto* w) { return w->Active && w->ScrollbarY; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UI_GERMAN.store(false);
        app.settings.language = "en";
        app.core.screen = Screen::Main;
        sign_in("Ana", "ana@example.test");
        pointer_to(ImVec2(5, 5));
        c.before();
        settle();
        c.input();
        EXPECT_TRUE(c.shown());
        EXPECT_TRUE(picture_is_final());
        // Nothing left to settle: an idle frame asks for none.
        EXPECT_FALSE(frame(false));
        ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
        settle();
    }
}

TEST_F(FramePacingTest, AStateThatNeverSettlesCostsABoundedNumberOfFrames) {
    ui.set_draw([] {
        ImGui::SetNextWindowPos(ImVec2(static_cast<float>(ImGui::GetFrameCount() % 50), 0));
        ImGui::Begin("wanders", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("moves every frame");
        ImGui::End();
    });
    EXPECT_EQ(settle(frame(true)), ui::MAX_SETTLE_FRAMES + 1) << "the last of them asks for no more";
    EXPECT_TRUE(frame(false)) << "a later wake settles anew";
}

TEST_F(FramePacingTest, APictureOnScreenIsNotRenderedAgainUntilItIsLostOrChanged) {
    sign_in("Ana", "ana@example.test");
    settle();
    ui::FramePacer screen;
    std::vector<ui::PanelFill> fills{{ImVec2(0, 0), ImVec2(230, 520), ui::Rgb{33, 35, 40}}};
    auto changed = [&](int width = 860) {
        ui.frame();
        return screen.picture_changed(*ImGui::GetDrawData(), fills, width, 520);
    };
    EXPECT_TRUE(changed()) << "the first picture";
    EXPECT_FALSE(changed()) << "the timer's frame draws the same";
    screen.forget_picture();
    EXPECT_TRUE(changed()) << "after an expose or a change of scale";
    EXPECT_TRUE(changed(900)) << "after a resize";
    EXPECT_FALSE(changed(900));
    fills[0].colour.r = 34;
    EXPECT_TRUE(changed(900)) << "a panel fill is part of the picture";
    const auto* button = ui.find("Choose file...");
    ASSERT_TRUE(button);
    ImGui::GetIO().MousePos = button->rect.GetCenter();
    EXPECT_TRUE(changed(900)) << "a hovered button";
}

}  // namespace
}  // namespace quillmarsh
