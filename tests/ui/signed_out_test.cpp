// The signed-out page driven through the headless harness: the sign-in form's rules, its links,
// the check-mail screen and the message lines.
#include "ui/signed_out.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lang/lang.hpp"
#include "ui/style.hpp"

namespace quillmarsh {
namespace {

// Lookups go by the exact label, so the two spaces on each side of the button's text belong to the
// constant. CREATE is also the key that the German test hands to translate().
constexpr const char* SIGN_IN = "  Sign in  ";
constexpr const char* CREATE = "Create an account";
constexpr const char* FORGOT = "Forgot the password?";

// The members are destroyed in reverse order, so app goes first, then the harness whose draw
// callback reads it, and the recorded services last. The callback looks at app anew in each frame,
// so a test changes app.core and draws a frame to see the effect.
class SignedOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language flag is a global shared between tests, so it is set before the first frame
        // draws any text.
        UI_GERMAN.store(false);
        ui.set_draw([this] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
        });
        ui.frames(2);
    }
    // A missing item records a failure and then counts as enabled, so !disabled(...) alone does
    // not show that the item exists; the failed expectation does.
    bool disabled(const char* label) {
        const auto* item = ui.find(label);
        EXPECT_TRUE(item) << label;
        return item && item->disabled;
    }
    // Writes past the input fields straight into the core, then draws one frame so that the items
    // found next reflect the new values. Set any other state, such as busy, before the call.
    void fill(std::string email, std::string password) {
        app.core.email = std::move(email);
        app.core.password = std::move(password);
        ui.frame();
    }

    test::RecordedServices services;
    test::UiHarness ui;
    LauncherApp app = test::make_test_app(Screen::SignIn);
};

TEST_F(SignedOutTest, TheFormIsReadyOnlyWithAnAtSignAPasswordAndNothingRunning) {
    struct Case {
        const char* email;
        const char* password;
        bool busy;
        bool button;
        bool reset_link;
    };
    // The button needs an "@" in the address, a non-empty password and no running request; the
    // reset link needs the same without the password. Three blanks count as a password because it
    // is not trimmed, and "@" alone passes as an address.
    const std::vector<Case> cases = {
        {"", "", false, false, false},
        {"ana.example.test", "secret", false, false, false},
        {"ana@example.test", "", false, false, true},
        {"ana@example.test", "   ", false, true, true},
        {"ana@example.test", "secret", true, false, false},
        {"@", "x", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.email << "' '" << c.password << "' busy " << c.busy);
        app.core.busy = c.busy;
        fill(c.email, c.password);
        EXPECT_EQ(!disabled(SIGN_IN), c.button);
        EXPECT_EQ(!disabled(FORGOT), c.reset_link);
        EXPECT_FALSE(disabled(CREATE)) << "always active";
    }
}

TEST_F(SignedOutTest, SignInSendsTheTrimmedAddressAndThePasswordAsTyped) {
    ASSERT_TRUE(ui.type_into("##email", "  ana@example.test \t"));
    ASSERT_TRUE(ui.type_into("##password", " pass word "));
    // Both message lines are filled beforehand so that the empty strings expected below show that
    // starting a sign-in clears them.
    app.core.error = "old error";
    app.core.info = "old info";
    ASSERT_TRUE(ui.click(SIGN_IN));
    // The recorder joins the call's name and its arguments, with "|" between address and password.
    // The blanks around " pass word " must survive, while those around the address are gone.
    EXPECT_EQ(services.started, std::vector<std::string>{"sign_in ana@example.test| pass word "});
    EXPECT_TRUE(app.core.busy);
    EXPECT_EQ(app.core.error, "");
    EXPECT_EQ(app.core.info, "");
    EXPECT_TRUE(ui.shows("One moment ..."));
    // While busy a second click starts nothing.
    ui.click(SIGN_IN);
    EXPECT_EQ(services.started.size(), 1u);
}

TEST_F(SignedOutTest, EnterSignsInFromThePasswordFieldOnly) {
    ASSERT_TRUE(ui.type_into("##email", "ana@example.test"));
    // The password is still empty here, so the form is not ready either. Enter in the e-mail field
    // of a ready form is the third row of the table in
    // EnterSignsInOnlyFromThePasswordFieldOfAReadyForm.
    ui.press_enter();
    EXPECT_TRUE(services.started.empty()) << "Enter in the e-mail field does nothing";

    ASSERT_TRUE(ui.type_into("##password", "secret"));
    ui.press_enter();
    EXPECT_EQ(services.started, std::vector<std::string>{"sign_in ana@example.test|secret"});
}

// Escape keeps what was typed, as a Windows edit box does, and the field keeps the keyboard.
TEST_F(SignedOutTest, EscapeInAFieldKeepsWhatWasTyped) {
    ASSERT_TRUE(ui.type_into("##email", "ana@example.test"));
    ui.press_escape();
    ASSERT_TRUE(ui.type_into("##password", "secret"));
    ui.press_escape();
    // The character goes into ImGui's input queue without naming a field, so it lands in whichever
    // one has the keyboard. "secret!" therefore shows both that Escape kept the text and that the
    // field kept the focus.
    ImGui::GetIO().AddInputCharactersUTF8("!");
    ui.frame();
    EXPECT_EQ(app.core.email, "ana@example.test");
    EXPECT_EQ(app.core.password, "secret!");
}

TEST_F(SignedOutTest, EnterWithoutAReadyFormSignsNothingIn) {
    ASSERT_TRUE(ui.type_into("##email", "no-at-sign"));
    ASSERT_TRUE(ui.type_into("##password", "secret"));
    ui.press_enter();
    EXPECT_TRUE(services.started.empty());
}

TEST_F(SignedOutTest, EnterSignsInOnlyFromThePasswordFieldOfAReadyForm) {
    struct Case {
        const char* field;
        const char* email;
        const char* password;
        bool busy;
        bool signs_in;
    };
    const std::vector<Case> cases = {
        {"##password", "ana@example.test", "secret", false, true},
        {"##password", "ana@example.test", " ", false, true},
        {"##email", "ana@example.test", "secret", false, false},
        {"##password", "ana.example.test", "secret", false, false},
        {"##password", "ana@example.test", "", false, false},
        {"##password", "ana@example.test", "secret", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " '" << c.email << "' '" << c.password << "' busy " << c.busy);
        // The recorder keeps its entries across cases; without clearing it the count below would
        // include earlier sign-ins.
        services.started.clear();
        app.core.busy = c.busy;
        fill(c.email, c.password);
        // The click gives the field the keyboard focus, which decides where Enter arrives.
        ASSERT_TRUE(ui.click(c.field));
        ui.press_enter();
        EXPECT_EQ(services.started.size(), c.signs_in ? 1u : 0u);
        // Busy stays set if it was set before, and becomes set if Enter started a sign-in: the
        // first row goes from false to true, the third stays false.
        EXPECT_EQ(app.core.busy, c.busy || c.signs_in);
        app.core.busy = false;
        ui.frame();
    }
}

TEST_F(SignedOutTest, CreateAnAccountSwitchesEvenWhileBusyAndLoadsTheTermsOnce) {
    // Busy disables the sign-in button and the reset link, but this link has to work regardless.
    app.core.busy = true;
    app.core.error = "e";
    app.core.info = "i";
    ui.frame();
    ASSERT_TRUE(ui.click(CREATE));
    EXPECT_EQ(app.core.screen, Screen::CreateAccount);
    EXPECT_EQ(app.core.error, "");
    EXPECT_EQ(app.core.info, "");
    EXPECT_EQ(services.started, std::vector<std::string>{"legal"});

    // With terms already loaded they are not loaded again.
    app.core.screen = Screen::SignIn;
    // An engaged legal value, even a default-made one, counts as loaded terms, so the second click
    // records no "legal" call.
    app.core.legal = Legal{};
    services.started.clear();
    ui.frames(2);
    ASSERT_TRUE(ui.click(CREATE));
    EXPECT_TRUE(services.started.empty());
}

TEST_F(SignedOutTest, PasswordResetKeepsTheErrorLineAndItsAnswerFillsTheInformationLine) {
    app.core.email = " ana@example.test ";
    app.core.error = "E-mail address or password is wrong.";
    ui.frame();
    ASSERT_TRUE(ui.click(FORGOT));
    EXPECT_EQ(services.started, std::vector<std::string>{"password_reset ana@example.test"});
    EXPECT_TRUE(app.core.busy);
    // Unlike a sign-in, a reset request leaves the old error standing.
    EXPECT_EQ(app.core.error, "E-mail address or password is wrong.");
    ASSERT_TRUE(services.last_sender);
    // The answer is sent by hand through the sender that the recorded call left behind. The frames
    // that follow take it in, which ends busy and fills the information line.
    services.last_sender->send(PasswordResetDone{ApiDone{}});
    ui.frames(2);
    EXPECT_FALSE(app.core.busy);
    EXPECT_TRUE(ui.shows("E-mail address or password is wrong."));
    EXPECT_TRUE(ui.shows("a mail to reset the password is on its way"));
}

TEST_F(SignedOutTest, CheckMailShowsTheAddressAsTypedAndGoesBack) {
    app.core.screen = Screen::CheckMail;
    app.core.email = " ana@example.test ";
    app.core.password = "secret";
    app.core.password_repeat = "secret";
    ui.frames(2);
    // The doubled space and the space before the full stop come from the untrimmed address.
    EXPECT_TRUE(ui.shows("We sent a mail to  ana@example.test . Open the link"));
    ASSERT_TRUE(ui.click("Go to sign in"));
    EXPECT_EQ(app.core.screen, Screen::SignIn);
    // Only the repeated password is dropped on the way back; address and password stay for the
    // sign-in form.
    EXPECT_EQ(app.core.password_repeat, "");
    EXPECT_EQ(app.core.password, "secret");
    EXPECT_EQ(app.core.email, " ana@example.test ");
}

TEST_F(SignedOutTest, CheckingShowsItsLabelUntilTheCheckAnswers) {
    app.core.screen = Screen::Checking;
    ui.frames(2);
    EXPECT_TRUE(ui.shows("Checking the sign-in ..."));
    EXPECT_FALSE(ui.has(SIGN_IN));
}

TEST_F(SignedOutTest, RegistrationAndTermsTakeThePlaceOfTheSignIn) {
    for (Screen screen : {Screen::CreateAccount, Screen::Terms}) {
        app.core.screen = screen;
        ui.frames(2);
        EXPECT_FALSE(ui.has(SIGN_IN));
        EXPECT_TRUE(ui.shows("QUILLMARSH"));
    }
}

TEST_F(SignedOutTest, OutsideTextIsShownAsItIsNeverAsAFormat) {
    // Used as a printf format, this text would read arguments that do not exist, and %n would even
    // write through one. Used as an ImGui label, it would lose everything from "##" on.
    app.core.error = "%s%n%d {} ##";
    ui.frame();
    EXPECT_TRUE(ui.shows("%s%n%d {} ##"));
}

TEST_F(SignedOutTest, TheColumnIsAtMost420WideAndNarrowerInANarrowWindow) {
    auto email_width = [&] {
        const auto* item = ui.find("##email");
        // A missing item gives -1, which is far outside the tolerance, so the expectation fails
        // without a null pointer being read.
        return item ? item->rect.GetWidth() : -1.0f;
    };
    EXPECT_NEAR(email_width(), SIGNED_OUT_MAX_WIDTH, 1.0f);

    test::UiHarness narrow(ImVec2(400, 520));
    narrow.set_draw([this, &narrow] {
        ui::WindowFrame frame;
        run_frame(app, narrow.gui(), frame);
    });
    narrow.frames(2);
    const auto* item = narrow.find("##email");
    ASSERT_TRUE(item);
    // A margin of 28 on each side leaves 400 - 56 = 344, below the maximum width, so here the
    // window sets the width.
    EXPECT_NEAR(item->rect.GetWidth(), 400 - 2 * 28, 1.0f);
}

TEST_F(SignedOutTest, TheHeaderShowsTheLogoOnlyWhenThereIsOne) {
    // Each ImGui draw command carries one texture id, so a texture was drawn if some command of
    // the last frame has its id.
    auto draws_texture = [](void* texture) {
        ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; data && i < data->CmdListsCount; ++i) {
            for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) {
                if (cmd.TextureId == texture) return true;
            }
        }
        return false;
    };
    // The id is an arbitrary non-null number that this test only compares and never follows as a
    // pointer.
    void* logo_id = reinterpret_cast<void*>(std::uintptr_t{4242});
    for (bool with_logo : {false, true}) {
        SCOPED_TRACE(with_logo);
        app.logo = with_logo ? std::optional<Texture>(Texture{"launcher_logo", logo_id, 512, 512}) : std::nullopt;
        ui.frame();
        EXPECT_EQ(draws_texture(logo_id), with_logo);
        EXPECT_TRUE(ui.shows("QUILLMARSH"));
    }
}

TEST_F(SignedOutTest, GermanTextsOnTheSignInScreen) {
    UI_GERMAN.store(true);
    ui.frames(2);
    // translate() is called while the flag is set, so the expected texts are the German ones.
    EXPECT_TRUE(ui.shows(translate("Sign in")));
    EXPECT_TRUE(ui.has(translate(CREATE)));
    EXPECT_FALSE(ui.has(CREATE));
    UI_GERMAN.store(false);
}

// The scroll area of the signed-out column.
ImGuiWindow* signed_out_column() {
    // ImGui builds a child window's name from its parent's name, a slash, its own name and an id
    // in hex. Searching for the middle part avoids depending on the parent or the id.
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).find("/signed_out_column_") != std::string_view::npos) return window;
    }
    return nullptr;
}

TEST_F(SignedOutTest, EachChangeOfScreenStartsTheColumnAtItsTop) {
    struct Size {
        ImVec2 points;
        float scale;
    };
    // The smallest window, with the logo: each screen is taller than the column.
    app.logo = Texture{"launcher_logo", reinterpret_cast<void*>(std::uintptr_t{4242}), 512, 512};
    for (const Size& at : {Size{{640, 400}, 1.0f}, Size{{640, 400}, 1.5f}}) {
        SCOPED_TRACE(testing::Message() << at.points.x << " x " << at.points.y << " at " << at.scale);
        ui::rescale_ui(at.scale);
        // The display is set in pixels, so the same 640 x 400 points become 960 x 600 at 1.5 and
        // the layout keeps its proportions.
        ui.set_display(ImVec2(at.points.x * at.scale, at.points.y * at.scale));
        app.core.screen = Screen::SignIn;
        // With the terms present, the click on CREATE below starts no loading.
        app.core.legal = Legal{};
        ui.frames(2);
        // Scrolled down as far as it goes, then on to the next screen: its first frame shows its top.
        auto scroll_down = [&] {
            ImGuiWindow* column = signed_out_column();
            // ASSERT_TRUE returns from this lambda only; the test itself runs on after a failure
            // here.
            ASSERT_TRUE(column);
            ImGuiIO& io = ImGui::GetIO();
            // ImGui sends the wheel to the window under the mouse, so the pointer has to be over
            // the column first.
            io.MousePos = column->Rect().GetCenter();
            // Far more than the column can scroll; ImGui clamps it to the end.
            io.MouseWheel = -50.0f;
            ui.frame();
            io.MouseWheel = 0.0f;
            ui.frames(2);
            EXPECT_GT(column->Scroll.y, 0.0f) << "the screen is taller than the column";
        };
        auto expect_top = [&](const char* title) {
            ImGuiWindow* column = signed_out_column();
            ASSERT_TRUE(column);
            EXPECT_EQ(column->Scroll.y, 0.0f);
            const auto* item = ui.find(title);
            ASSERT_TRUE(item) << title;
            // A scroll of zero alone would not show that the title is visible, so its upper edge
            // must also not lie above the column's visible area.
            EXPECT_GE(item->rect.Min.y, column->InnerRect.Min.y) << "the title is in view";
        };
        scroll_down();
        ASSERT_TRUE(ui.click(CREATE));
        ui.frame();
        expect_top("Create an account");
        scroll_down();
        ASSERT_TRUE(ui.click("Back to sign in"));
        ui.frame();
        // This is the title; the button's label has its padding spaces and is a different item.
        expect_top("Sign in");
        // Out to the main screen and back: the column was not drawn in between.
        scroll_down();
        // The window's scroll position outlives frames in which it is not drawn, so coming back
        // has to reset it as well.
        app.core.screen = Screen::Main;
        ui.frame();
        app.core.screen = Screen::SignIn;
        ui.frame();
        expect_top("Sign in");
        // The same screen keeps where the user scrolled to.
        scroll_down();
        float scrolled = signed_out_column()->Scroll.y;
        ui.frames(2);
        // The reset must follow a change of screen only; if it ran in every frame, the user could
        // not scroll at all.
        EXPECT_EQ(signed_out_column()->Scroll.y, scrolled);
    }
}

}  // namespace
}  // namespace quillmarsh
