// The terms screen through the headless harness: required against optional ticks, the busy
// state, a failed acceptance and the local sign-out.
#include "ui/terms_screen.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lang/lang.hpp"
#include "page_recorder.hpp"
#include "platform/fs.hpp"
#include "server/session.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// Serves both as the text to look the button up by and as the one to click; the spaces on either
// side belong to the label.
constexpr const char* ACCEPT = "  Accept and continue  ";

// Each row has version "2", which the tests expect back in the accepted list and on the screen,
// and starts unticked.
LegalDocRow row(std::string id, std::string title, bool required) {
    LegalDoc d;
    d.id = std::move(id);
    d.title = std::move(title);
    d.version = "2";
    d.url = "https://example.test/" + d.id;
    d.required = required;
    return {d, false};
}

class TermsScreenTest : public ::testing::Test {
protected:
    // The language and the session are globals, so each test sets both to known values instead of
    // relying on what an earlier test left. English is needed because the tests look for English
    // texts.
    void SetUp() override {
        UI_GERMAN.store(false);
        env.set("APPDATA", dir.file("roaming"));
        SESSION.replace(Session{"refresh-1", "access-1", Account{}, 1});
        // The tests address these by position: 0 is the required row, 1 the optional one.
        app.core.pending_docs = {row("terms", "Terms of use", true), row("privacy", "Privacy notice", false)};
        ui.set_draw([this] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
        });
        // Widgets can be found only once they have been drawn, so the page is drawn before a test
        // body looks for any.
        ui.frames(2);
    }
    void TearDown() override { SESSION.replace(std::nullopt); }
    // Draws a frame first, so that a change the test has just made to the app shows in the
    // button's state. A missing button fails the test and counts as disabled.
    bool accept_enabled() {
        ui.frame();
        const auto* item = ui.find(ACCEPT);
        EXPECT_TRUE(item);
        return item && !item->disabled;
    }

    // Members are destroyed in reverse order, so the temporary directory outlives everything that
    // may still use it.
    test::TempDir dir;
    test::EnvGuard env;
    test::RecordedServices services;
    test::RecordedPages pages;
    test::UiHarness ui{ImVec2(860, 900)};
    LauncherApp app = test::make_test_app(Screen::Terms);
};

TEST_F(TermsScreenTest, OnlyRequiredTicksCountAndOnlyTickedRowsAreSent) {
    EXPECT_TRUE(ui.shows("I accept the"));
    EXPECT_TRUE(ui.shows("I have read the"));
    EXPECT_FALSE(accept_enabled());
    app.core.pending_docs[1].checked = true;
    EXPECT_FALSE(accept_enabled()) << "the optional tick alone";
    app.core.pending_docs[1].checked = false;
    // This tick goes through the widget, not the field, and so also proves that the checkbox is
    // tied to its row.
    ASSERT_TRUE(ui.click("I accept the"));
    EXPECT_TRUE(app.core.pending_docs[0].checked);
    EXPECT_TRUE(accept_enabled());
    ASSERT_TRUE(ui.click(ACCEPT));
    // The recorded entry is the call's name followed by the access token of the session from
    // SetUp.
    EXPECT_EQ(pages.started, std::vector<std::string>{"accept_terms access-1"});
    EXPECT_EQ(pages.accepted.at(0), (std::vector<DocVersion>{{"terms", "2"}}));
    EXPECT_TRUE(app.core.busy);
    // With every row ticked the optional one goes too, but not while a request runs.
    app.core.pending_docs[1].checked = true;
    EXPECT_FALSE(accept_enabled());
    EXPECT_TRUE(ui.shows("One moment ..."));
    // Nothing answers the recorded request here, so the test ends the busy state by hand. Row 0 is
    // still ticked from the click above.
    app.core.busy = false;
    ASSERT_TRUE(ui.click(ACCEPT));
    EXPECT_EQ(pages.accepted.at(1), (std::vector<DocVersion>{{"terms", "2"}, {"privacy", "2"}}));
}

TEST_F(TermsScreenTest, AnEmptyDocumentTitleDrawsAndCanBeAccepted) {
    app.core.pending_docs = {row("terms", "", true)};
    ui.frames(3);
    // The version still shows in its brackets although the title before it is empty.
    EXPECT_TRUE(ui.shows("(2)"));
    EXPECT_FALSE(accept_enabled());
    ASSERT_TRUE(ui.click("I accept the"));
    ASSERT_TRUE(accept_enabled());
    ASSERT_TRUE(ui.click(ACCEPT));
    EXPECT_EQ(pages.accepted.at(0), (std::vector<DocVersion>{{"terms", "2"}}));
}

TEST_F(TermsScreenTest, NoRowsNeedsOnlyIdleAndAMissingSessionSendsAnEmptyToken) {
    app.core.pending_docs.clear();
    // Without a session the token is empty, and the recorded entry ends right after the space.
    SESSION.replace(std::nullopt);
    EXPECT_TRUE(accept_enabled());
    ASSERT_TRUE(ui.click(ACCEPT));
    EXPECT_EQ(pages.started, std::vector<std::string>{"accept_terms "});
}

TEST_F(TermsScreenTest, AFailedAcceptanceKeepsTheTicksAndShowsTheMessage) {
    for (auto& r : app.core.pending_docs) r.checked = true;
    ui.frame();
    ASSERT_TRUE(ui.click(ACCEPT));
    ApiError refused = ApiError::ErrorAnswer{"outdated", "The document version is out of date.", {}, 409};
    // The answer comes in through the results channel, and the frames drawn next take it up, clear
    // the busy flag and set the error.
    app.core.results_tx.send(TermsAcceptDone{unexpected(refused)});
    ui.frames(2);
    EXPECT_FALSE(app.core.busy);
    EXPECT_EQ(app.core.screen, Screen::Terms);
    EXPECT_TRUE(app.core.pending_docs[0].checked);
    EXPECT_TRUE(app.core.pending_docs[1].checked);
    EXPECT_NE(app.core.error.find("The document version is out of date."), std::string::npos);
    EXPECT_TRUE(ui.shows("The document version is out of date."));
    EXPECT_TRUE(accept_enabled());
}

TEST_F(TermsScreenTest, SignOutIsLocalAndRemovesTheStoredSignIn) {
    // The file has to exist first, or its absence after the sign-out would prove nothing.
    save_session();
    ASSERT_TRUE(platform::path_exists(session_file_path()));
    // A marker: signing out must leave the error text as it was.
    app.core.error = "kept";
    ASSERT_TRUE(ui.click("Sign out"));
    EXPECT_EQ(app.core.screen, Screen::SignIn);
    EXPECT_FALSE(session_snapshot());
    EXPECT_FALSE(platform::path_exists(session_file_path()));
    EXPECT_TRUE(pages.started.empty()) << "no request to the service";
    EXPECT_TRUE(services.started.empty());
    EXPECT_EQ(app.core.error, "kept");
    EXPECT_EQ(app.core.pending_docs.size(), 2u);
}

}  // namespace
}  // namespace quillmarsh
