// The account bar and its menu through the headless harness: the shown name, the offline mark,
// the sign-in and sign-out, the export and the support mail.
#include "ui/account_bar.hpp"

#include "main_page.hpp"
#include "platform/fs.hpp"
#include "platform/links.hpp"

namespace quillmarsh {
namespace {

// The tests act on widgets by their labels and then compare whole lists such as pages.started, so
// a request too many fails a test just as a missing one does.
class AccountBarTest : public test::MainPageTest {
protected:
    // Signed in, with the account menu open.
    void open_account_menu(std::string access = "access-1") {
        // The access token can be chosen, also as an empty one, because the export test looks for
        // it in the recorded call.
        sign_in("Ana", "ana@example.test", std::move(access));
        ui.frames(2);
        // A failed ASSERT leaves only this helper; the calling test still runs its next line.
        ASSERT_TRUE(ui.click("Account"));
        ui.frame();
    }
};

TEST_F(AccountBarTest, TheShownNameFallsBackToTheAddressThenToNothing) {
    struct Case {
        const char* display_name;
        const char* email;
        const char* shown;
    };
    // The third row leaves the label with its trailing space, and the fourth has format characters
    // in the name, which must come out as plain text.
    const std::vector<Case> cases = {
        {"Ana", "ana@example.test", "Signed in as Ana"},
        {"", "ana@example.test", "Signed in as ana@example.test"},
        {"", "", "Signed in as "},
        {"%s %n {}", "", "Signed in as %s %n {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Each case signs in over the session of the case before, so the label has to follow the
        // current session.
        sign_in(c.display_name, c.email);
        ui.frames(2);
        EXPECT_TRUE(ui.has(c.shown));
        EXPECT_TRUE(ui.has("Sign out"));
        EXPECT_FALSE(ui.shows("(offline)"));
    }
}

TEST_F(AccountBarTest, WithoutASessionSignInLeadsToTheFormAndLoadsTheTerms) {
    ui.frames(2);
    EXPECT_TRUE(ui.has("Not signed in"));
    EXPECT_FALSE(ui.has("Account"));
    ASSERT_TRUE(ui.click("Sign in"));
    EXPECT_EQ(app.core.screen, Screen::SignIn);
    EXPECT_EQ(services.started, std::vector<std::string>{"legal"});
}

TEST_F(AccountBarTest, SignOutWhileOfflineEndsTheLocalSignInAtOnce) {
    sign_in("Ana", "ana@example.test");
    save_session();
    // Without this check, the missing file after the sign-out would prove nothing, since it might
    // never have been written.
    ASSERT_TRUE(platform::path_exists(session_file_path()));
    app.core.offline = true;
    // Differs from the session's address, so the check at the end can tell that the typed text was
    // left alone.
    app.core.email = "typed@example.test";
    ui.frames(2);
    EXPECT_TRUE(ui.has("Signed in as Ana"));
    EXPECT_TRUE(ui.has("(offline)"));
    EXPECT_TRUE(ui.has("Account"));
    ASSERT_TRUE(ui.click("Sign out"));
    // The request is started even while offline and carries both tokens, though the session is
    // gone from memory and disk by the next lines.
    EXPECT_EQ(pages.started, std::vector<std::string>{"sign_out access-1|refresh-1"});
    EXPECT_FALSE(session_snapshot());
    EXPECT_FALSE(platform::path_exists(session_file_path()));
    EXPECT_FALSE(load_stored_session()) << "a later start finds no stored sign-in";
    EXPECT_EQ(app.core.screen, Screen::SignIn);
    EXPECT_TRUE(app.core.offline) << "nothing else changes";
    EXPECT_EQ(app.core.email, "typed@example.test");
    ui.frame();
    EXPECT_TRUE(ui.has("  Sign in  "));
}

TEST_F(AccountBarTest, TheExportCarriesTheSnapshotsTokenEvenWhenEmpty) {
    open_account_menu("");
    ASSERT_TRUE(ui.click("Save my data (data export)"));
    // The recorded text is the word, a space and the token, so an empty token leaves just "export
    // " with the space; the request is neither held back nor given another token.
    EXPECT_EQ(pages.started, std::vector<std::string>{"export "});
    ui.frames(2);
    EXPECT_FALSE(ui.has("Save my data (data export)")) << "the menu closes";
}

TEST_F(AccountBarTest, EscapeClosesTheAccountMenuWithoutChoosing) {
    open_account_menu();
    // Shows that the menu was open, so its absence after Escape means something.
    ASSERT_TRUE(ui.has("Save my data (data export)"));
    ui.press_escape();
    ui.frame();
    EXPECT_FALSE(ui.has("Save my data (data export)"));
    EXPECT_TRUE(pages.started.empty());
    EXPECT_TRUE(pages.mail_links.empty());
    EXPECT_EQ(app.core.screen, Screen::Main);
}

TEST_F(AccountBarTest, TheSupportMailLinkIsHandedOnByteForByte) {
    open_account_menu();
    ASSERT_TRUE(ui.click("Delete my account (mail to support)"));
    const std::string expected = test::cat(
        {"mailto:", SUPPORT_MAIL_ADDRESS,
         "?subject=Delete%20my%20account&body=Please%20delete%20my%20Quillmarsh%20account.%20I%20am%20writing%20from%20"
         "the%20e-mail%20address%20of%20the%20account."});
    EXPECT_EQ(pages.mail_links, std::vector<std::string>{expected});
    EXPECT_TRUE(pages.links.empty());
    // The two link checks must disagree on this string: it counts as a mail link and not as an
    // openable one, matching the empty pages.links above.
    EXPECT_TRUE(platform::is_mail_link(expected));
    EXPECT_FALSE(platform::is_openable_link(expected));
}

}  // namespace
}  // namespace quillmarsh
