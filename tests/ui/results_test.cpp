// The handling of worker results: a table of results with the records, notices and workers they
// give, and the rules for a failed sign-in check and the control document.
#include "ui/results.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lang/lang.hpp"
#include "platform/fs.hpp"
#include "server/session.hpp"
#include "server/starts_blocked.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using test::RecordedServices;

// The two kinds of failure are kept apart throughout: here no answer came from the server, while
// below the server answered and refused. Only the first can count as being offline.
ApiError transport_error() { return ApiError::Transport{"Failed to connect to server"}; }
ApiError error_answer() { return ApiError::ErrorAnswer{"invalid_refresh", "The sign-in is no longer valid.", {}, 401}; }

// The values ending in 9 differ from the "refresh-1" that the stored sessions here use, so a test
// can tell a new sign-in from an old one.
Tokens tokens(std::string display_name, std::vector<LegalDoc> pending = {}) {
    Tokens t;
    t.access_token = "access-9";
    t.refresh_token = "refresh-9";
    t.account = Account{"acc-1", "ana@example.test", std::move(display_name), std::move(pending)};
    return t;
}

const LegalDoc TERMS{"terms", "Terms", "3", "https://x.test/t", true};
// This one has no address and is not required, in contrast to the terms above.
const LegalDoc PRIVACY{"privacy", "Privacy", "2", "", false};

// Runs worker results through the real handler with recorded services. The session and the reason
// for blocked starts live outside the app, so they are cleared before and after each test, and the
// files go into a temporary folder.
class ResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both paths have to be set before a session is saved or loaded, or the test would work on
        // the user's own files.
        env.set("APPDATA", dir.file("roaming"));
        env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("protect.key"));
        SESSION.replace(std::nullopt);
        set_starts_blocked_reason(std::nullopt);
        UI_GERMAN.store(false);
    }
    void TearDown() override {
        SESSION.replace(std::nullopt);
        set_starts_blocked_reason(std::nullopt);
    }
    // Sends the results through the same channel the workers use and then handles all of them in
    // one call, as a single frame would. The returned notices are what the page would be told.
    std::vector<Notice> deliver(std::vector<WorkerResult> results) {
        for (auto& r : results) core.results_tx.send(std::move(r));
        return handle_worker_results(core);
    }
    void stored_session(std::uint64_t last_online) {
        // The access token is empty, as before a stored sign-in has been renewed. The contact time
        // is taken as given, so a test can place it anywhere, even in the future.
        SESSION.replace(Session{"refresh-1", "", Account{"acc-1", "ana@example.test", "Ana", {}}, last_online});
        save_session();
        // The file must exist at this point, or finding it gone later would prove nothing.
        ASSERT_TRUE(platform::path_exists(session_file_path()));
    }

    test::TempDir dir;
    test::EnvGuard env;
    RecordedServices services;
    LauncherApp app = test::make_test_app(Screen::SignIn);
    // A reference into app, not a copy. Assigning a new app replaces the contents in place, so
    // core goes on showing the current state.
    AppCore& core = app.core;
};

// One result on a fresh core: the fields it changes, its notices and the workers it starts.
struct ResultCase {
    const char* name;
    // A function and not a value, so the result is made when its row runs.
    std::function<WorkerResult()> result;
    std::function<void(const AppCore&)> check;
    // Compared as a whole: an extra notice, a missing one or another order fails the row. The same
    // goes for the started workers below.
    std::vector<Notice> notices;
    std::vector<std::string> started;
};

// The rows rely on the state that the test loop sets up before each one: signed out on the sign-in
// screen, busy, with an earlier error, a password, a running download and one entry each in
// messages, releases and extras.
const std::vector<ResultCase>& result_cases() {
    static const std::vector<ResultCase> cases = {
        {"LegalLoadedFillsRowsAndTerms",
         [] { return LegalLoaded{Legal{16, {TERMS, PRIVACY}}}; },
         [](const AppCore& c) {
             // There were no rows before, so the loaded documents become the rows, in their order
             // and all unticked.
             ASSERT_EQ(c.pending_docs.size(), 2u);
             EXPECT_EQ(c.pending_docs[1].doc, PRIVACY);
             EXPECT_FALSE(c.pending_docs[0].checked);
             ASSERT_TRUE(c.legal);
             EXPECT_EQ(c.legal->min_age, 16u);
         },
         {},
         {}},
        {"LegalFailureSetsTheErrorLine",
         [] { return LegalLoaded{unexpected(transport_error())}; },
         [](const AppCore& c) {
             // A failed load leaves the terms unset, and the text replaces the earlier error.
             EXPECT_EQ(c.error, "The server could not be reached. Check your internet connection.");
             EXPECT_FALSE(c.legal);
         },
         {},
         {}},
        {"SignInWithoutPendingTermsGoesToMain",
         [] { return SignInDone{tokens("Ana")}; },
         [](const AppCore& c) {
             // No terms are pending, so the main page opens at once. The password is wiped from
             // memory as soon as it has served its purpose.
             EXPECT_EQ(c.screen, Screen::Main);
             EXPECT_EQ(c.password, "");
             EXPECT_EQ(c.email, "ana@example.test ");  // the field keeps its text
             EXPECT_FALSE(c.offline);
         },
         {{Notice::Kind::StatusText, "Signed in as Ana"}},
         {"apps_with_token access-9", "extras access-9"}},
        {"SignInWithEmptyDisplayNameStillSetsTheStatus",
         [] { return SignInDone{tokens("")}; },
         [](const AppCore& c) { EXPECT_EQ(c.screen, Screen::Main); },
         {{Notice::Kind::StatusText, "Signed in as "}},
         {"apps_with_token access-9", "extras access-9"}},
        {"SignInWithPendingTermsGoesToTerms",
         [] { return SignInDone{tokens("Ana", {TERMS})}; },
         [](const AppCore& c) {
             // The pending terms hold the user on their own screen and there is no signed-in
             // notice yet, but the lists that need the token are already requested.
             EXPECT_EQ(c.screen, Screen::Terms);
             ASSERT_EQ(c.pending_docs.size(), 1u);  // replaces the rows there were
             EXPECT_EQ(c.pending_docs[0].doc, TERMS);
         },
         {},
         {"apps_with_token access-9", "extras access-9"}},
        {"SignInFailureShowsTheErrorOnTheSameScreen",
         [] { return SignInDone{unexpected(ApiError(ApiError::ErrorAnswer{"invalid_credentials", "", {}, 401}))}; },
         [](const AppCore& c) {
             // The server sent no text of its own here, so this sentence comes from the error
             // code.
             EXPECT_EQ(c.error, "E-mail address or password is wrong.");
             EXPECT_EQ(c.screen, Screen::SignIn);
             // A failed sign-in keeps the password, so the user can correct the address without
             // typing both again.
             EXPECT_EQ(c.password, "secret");
         },
         {},
         {}},
        {"RefreshSuccessSignsInLikeASignIn",
         [] { return RefreshDone{tokens("Ana")}; },
         [](const AppCore& c) {
             // A renewed sign-in takes the same path as a fresh one, and it clears the earlier
             // error and the password too.
             EXPECT_EQ(c.screen, Screen::Main);
             EXPECT_EQ(c.error, "");
             EXPECT_EQ(c.password, "");
         },
         {{Notice::Kind::StatusText, "Signed in as Ana"}},
         {"apps_with_token access-9", "extras access-9"}},
        {"RegisterFailureStaysWithTheError",
         [] { return RegisterDone{unexpected(transport_error())}; },
         [](const AppCore& c) {
             EXPECT_EQ(c.error, "The server could not be reached. Check your internet connection.");
             // The screen is left alone on failure; it reads sign-in here because each row starts
             // there.
             EXPECT_EQ(c.screen, Screen::SignIn);
         },
         {},
         {}},
        {"TermsAcceptFailureStaysWithTheError",
         [] { return TermsAcceptDone{unexpected(transport_error())}; },
         [](const AppCore& c) {
             EXPECT_EQ(c.error, "The server could not be reached. Check your internet connection.");
             EXPECT_EQ(c.screen, Screen::SignIn);
         },
         {},
         {}},
        {"MessagesLoadedReplacesTheList",
         [] { return MessagesLoaded{std::vector<Message>{Message{}, Message{}}}; },
         [](const AppCore& c) { EXPECT_EQ(c.messages.size(), 2u); },
         {},
         {}},
        {"AppsLoadedReplacesTheList",
         [] { return AppsLoaded{std::vector<AppRelease>{AppRelease{}, AppRelease{}}}; },
         [](const AppCore& c) { EXPECT_EQ(c.releases.size(), 2u); },
         {},
         {}},
        {"AppsFailureKeepsTheList",
         [] { return AppsLoaded{unexpected(transport_error())}; },
         [](const AppCore& c) { EXPECT_EQ(c.releases.size(), 1u); },
         {},
         {}},
        {"ExportFailureShowsItsText",
         [] { return ExportDone{unexpected(std::string("the folder cannot be written"))}; },
         [](const AppCore&) {},
         {{Notice::Kind::StatusText, "the folder cannot be written"}},
         {}},
        {"RegisterDoneGoesToCheckMail",
         [] { return RegisterDone{ApiDone{}}; },
         [](const AppCore& c) {
             // Registering does not sign in: no token arrives and no worker starts, and the user
             // is sent to the mail step.
             EXPECT_EQ(c.screen, Screen::CheckMail);
             EXPECT_EQ(c.error, "");
         },
         {},
         {}},
        {"PasswordResetDoneFillsTheInformationLine",
         [] { return PasswordResetDone{ApiDone{}}; },
         [](const AppCore& c) {
             // The sentence leaves open whether the account exists. It goes to the information
             // line, so the earlier error stays as it was.
             EXPECT_EQ(c.info, "If there is an account with this address, a mail to reset the password is on its way.");
             EXPECT_EQ(c.error, "earlier error");
         },
         {},
         {}},
        {"PasswordResetFailureGoesToTheInformationLineToo",
         [] { return PasswordResetDone{unexpected(transport_error())}; },
         [](const AppCore& c) {
             // Even a failure is reported on the information line here, unlike the other failures
             // in this table that set the error line.
             EXPECT_EQ(c.info, "The server could not be reached. Check your internet connection.");
             EXPECT_EQ(c.error, "earlier error");
         },
         {},
         {}},
        {"TermsAcceptWithoutSessionGoesToMain",
         [] { return TermsAcceptDone{ApiDone{}}; },
         [](const AppCore& c) { EXPECT_EQ(c.screen, Screen::Main); },
         {},
         {}},
        {"ControlTransportFailureSetsOfflineEvenSignedOut",
         [] { return ControlLoaded{unexpected(transport_error())}; },
         [](const AppCore& c) {
             // Offline is set without a session and without leaving the screen. The next row shows
             // that an error answer does not set it, since the server was reached.
             EXPECT_TRUE(c.offline);
             EXPECT_EQ(c.screen, Screen::SignIn);
         },
         {},
         {}},
        {"ControlErrorAnswerChangesNothing",
         [] { return ControlLoaded{unexpected(error_answer())}; },
         [](const AppCore& c) { EXPECT_FALSE(c.offline); },
         {},
         {}},
        {"MessagesAndAppsFailuresKeepTheLists",
         [] { return MessagesLoaded{unexpected(transport_error())}; },
         [](const AppCore& c) { EXPECT_EQ(c.messages.size(), 1u); },
         {},
         {}},
        {"ExtrasFailureEmptiesTheExtras",
         [] { return ExtrasLoaded{unexpected(transport_error())}; },
         [](const AppCore& c) { EXPECT_TRUE(c.extras.empty()); },
         {},
         {}},
        {"InstallSuccessGivesStatusThenInstalled",
         [] { return InstallDone{std::string("Morvia 2.0 installed"), "morvia"}; },
         [](const AppCore& c) { EXPECT_FALSE(c.download); },
         {{Notice::Kind::StatusText, "Morvia 2.0 installed"}, {Notice::Kind::ProgramInstalled, "morvia"}},
         {}},
        {"InstallFailureGivesOnlyTheErrorText",
         [] { return InstallDone{unexpected(std::string("the download failed")), "morvia"}; },
         [](const AppCore& c) { EXPECT_FALSE(c.download); },
         {{Notice::Kind::StatusText, "the download failed"}},
         {}},
        {"ExportDoneShowsThePath",
         [] { return ExportDone{std::string("/home/ana/Downloads/quillmarsh-datenauskunft.json")}; },
         [](const AppCore&) {},
         {{Notice::Kind::StatusText, "Your data was saved: /home/ana/Downloads/quillmarsh-datenauskunft.json"}},
         {}},
        {"ExtraDownloadShowsAndSelectsTheFile",
         [] { return ExtraDownloadDone{std::string("C:\\Users\\Ana\\Downloads\\brushes.zip")}; },
         [](const AppCore&) {},
         {{Notice::Kind::StatusText, "Saved: C:\\Users\\Ana\\Downloads\\brushes.zip"}},
         {"explorer /select, C:\\Users\\Ana\\Downloads\\brushes.zip"}},
        {"ExtraDownloadFailureStartsNothing",
         [] { return ExtraDownloadDone{unexpected(std::string("the file is damaged"))}; },
         [](const AppCore&) {},
         {{Notice::Kind::StatusText, "the file is damaged"}},
         {}},
    };
    return cases;
}

TEST_F(ResultsTest, EachResultByTheTable) {
    for (const auto& c : result_cases()) {
        SCOPED_TRACE(c.name);
        // A sign-in row leaves a session behind, and the row that accepts the terms without one
        // would then behave differently.
        SESSION.replace(std::nullopt);
        app = test::make_test_app(Screen::SignIn);
        // These values are chosen to differ from an empty state, so a row can tell "kept" from
        // "cleared". With one release here, a result of two proves the list was replaced and a
        // result of one after a failure proves it was kept.
        core.email = "ana@example.test ";
        core.password = "secret";
        core.error = "earlier error";
        core.busy = true;
        core.messages = {Message{}};
        core.releases = {AppRelease{}};
        core.extras = {Extra{}};
        core.download = ActiveDownload{"morvia", nullptr, 10};
        // Cleared last, so that the list holds only what handling the result starts.
        services.started.clear();
        auto notices = deliver({c.result()});
        EXPECT_FALSE(core.busy) << "every result clears busy";
        c.check(core);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(services.started, c.started);
    }
}

TEST_F(ResultsTest, SignedInStepsStoreAndSaveTheSession) {
    // Set before the result is handled, because the contact time of the session is taken from this
    // clock.
    services.now = 1'750'000'000;
    deliver({RefreshDone{tokens("Ana")}});
    auto session = session_snapshot();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->access_token, "access-9");
    EXPECT_EQ(session->refresh_token, "refresh-9");
    EXPECT_EQ(session->last_online, 1'750'000'000u);
    // Read back from the file, which shows that the session was saved and not just kept in memory.
    auto stored = load_stored_session();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->refresh_token, "refresh-9");
}

TEST_F(ResultsTest, SeveralResultsInOneFrameKeepTheirOrder) {
    auto notices = deliver({InstallDone{std::string("first"), "morvia"}, ExportDone{unexpected(std::string("second"))},
                            AppsLoaded{std::vector<AppRelease>{AppRelease{}}}});
    // The install gives two notices, the failed export one and the loaded list none. They come out
    // in the order the results were sent, with the two from the install next to each other.
    EXPECT_EQ(notices, (std::vector<Notice>{{Notice::Kind::StatusText, "first"},
                                            {Notice::Kind::ProgramInstalled, "morvia"},
                                            {Notice::Kind::StatusText, "second"}}));
    EXPECT_EQ(core.releases.size(), 1u);
}

TEST_F(ResultsTest, LegalLoadedKeepsRowsAlreadyThere) {
    // The row there is a different document from the one that arrives, and it is ticked, so either
    // a replaced row or a lost tick would be noticed.
    core.pending_docs = legal_docs_to_rows({PRIVACY});
    core.pending_docs[0].checked = true;
    deliver({LegalLoaded{Legal{0, {TERMS}}}});
    ASSERT_EQ(core.pending_docs.size(), 1u);
    EXPECT_TRUE(core.pending_docs[0].checked);
    ASSERT_TRUE(core.legal);
    // The loaded document is still stored as the current terms, although the rows do not follow
    // it.
    EXPECT_EQ(core.legal->documents, std::vector<LegalDoc>{TERMS});
}

// The check of a stored sign-in fails: the offline grace rule.
struct GraceCase {
    const char* name;
    // True when the server could not be reached, false when it answered with a refusal.
    bool transport;
    // Negative means that the last contact lies ahead of the clock, as after the clock was set
    // back.
    std::int64_t seconds_since_contact;
    bool stays_signed_in;
    std::optional<std::uint64_t> last_online = std::nullopt;  // given as it is, else now - seconds
};

TEST_F(ResultsTest, RefreshFailureKeepsTheSignInOnlyWithinTheGrace) {
    // The limit itself still counts, one second more does not. With the clock at 1,800,000,000,
    // the row with -5000 gives a contact at 1,800,005,000. The value 1 << 63 is one above the
    // largest signed 64-bit number, so a plain signed subtraction would go wrong there. A contact
    // in the future counts as recent.
    const std::vector<GraceCase> cases = {
        {"ExactlyThirtyDays", true, OFFLINE_GRACE_SECS, true},
        {"OneSecondMore", true, OFFLINE_GRACE_SECS + 1, false},
        {"JustNow", true, 0, true},
        {"ContactInTheFuture", true, -5000, true},
        {"ContactBeyondTheSignedRange", true, 0, true, std::uint64_t{1} << 63},
        {"LargestContactTime", true, 0, true, UINT64_MAX},
        {"ErrorAnswerHoweverRecent", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = test::make_test_app(Screen::Checking);
        services.started.clear();
        // The clock comes before the stored session, since the next line counts the contact time
        // back from it.
        services.now = 1'800'000'000;
        stored_session(c.last_online.value_or(static_cast<std::uint64_t>(services.now - c.seconds_since_contact)));
        deliver({RefreshDone{unexpected(c.transport ? transport_error() : error_answer())}});
        if (c.stays_signed_in) {
            // Within the grace the user goes straight to the main page, marked offline. Session
            // and file both remain, so the next start can try again, and no worker is started.
            EXPECT_EQ(core.screen, Screen::Main);
            EXPECT_TRUE(core.offline);
            EXPECT_TRUE(session_snapshot());
            EXPECT_TRUE(platform::path_exists(session_file_path()));
            EXPECT_EQ(core.error, "");
            EXPECT_TRUE(services.started.empty());
        } else {
            // Otherwise the sign-in is dropped in memory and on disk, or the next start would pick
            // it up again.
            EXPECT_EQ(core.screen, Screen::SignIn);
            EXPECT_FALSE(core.offline);
            EXPECT_FALSE(session_snapshot());
            EXPECT_FALSE(platform::path_exists(session_file_path()));
            // Only the unreachable server gets a text, with the advice to connect added. A refusal
            // leaves the line empty, although the error carries a text from the server.
            EXPECT_EQ(core.error, c.transport ? "The server could not be reached. Check your internet connection. "
                                                "Connect to the internet and sign in again."
                                              : "");
            // The single request is for the terms. The lists that need a token are not asked for,
            // as there is none now.
            EXPECT_EQ(services.started, std::vector<std::string>{"legal"});
        }
    }
}

TEST_F(ResultsTest, TermsAcceptedClearsPendingAndSaves) {
    services.now = 1'760'000'000;
    // The contact time of 5 is far in the past, so the new value below can only come from handling
    // the result.
    SESSION.replace(Session{"refresh-1", "access-1", Account{"acc-1", "a@x.test", "Ana", {TERMS}}, 5});
    core.pending_docs = legal_docs_to_rows({TERMS});
    core.screen = Screen::Terms;
    deliver({TermsAcceptDone{ApiDone{}}});
    EXPECT_EQ(core.screen, Screen::Main);
    // The rows stay in the core after accepting. What is emptied is the pending list inside the
    // session's account, and that is what gets saved.
    EXPECT_EQ(core.pending_docs.size(), 1u);
    auto session = session_snapshot();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->account.legal_pending.empty());
    EXPECT_EQ(session->last_online, 1'760'000'000u);
    // Had the change stayed in memory, the next start would ask for the same terms again.
    auto stored = load_stored_session();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->account.legal_pending.empty());
}

TEST_F(ResultsTest, ControlDocumentSetsAndClearsTheStartsBlockedReason) {
    struct Case {
        const char* name;
        Control control;
        std::optional<std::string> reason;
    };
    // Sets the minimum version and nothing else, so those rows are not paused.
    auto launcher_min = [](std::string min) {
        Control c;
        c.launcher.min = std::move(min);
        return c;
    };
    // A pause takes the text it comes with, or a standard sentence if that is empty. The minimum
    // is compared part by part: 0.1.10 blocks 0.1.3 because 10 > 3, an equal version is enough,
    // and an empty minimum demands nothing.
    const std::vector<Case> cases = {
        {"PausedWithItsOwnText", Control{{}, true, "Maintenance until 18:00"}, "Maintenance until 18:00"},
        {"PausedWithoutText", Control{{}, true, ""}, "The start of programs is paused by Quillmarsh."},
        {"MinimumNewerPartByPart", launcher_min("0.1.10"),
         "This launcher is too old (version 0.1.3, needed 0.1.10): install the new launcher."},
        {"MinimumEqual", launcher_min("0.1.3"), std::nullopt},
        {"NoMinimum", launcher_min(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A reason is set beforehand, so the rows without one prove that the control document
        // removes it and does not merely leave it unset.
        set_starts_blocked_reason("an earlier reason");
        core.offline = true;
        deliver({ControlLoaded{c.control}});
        EXPECT_EQ(read_starts_blocked_reason(), c.reason);
        ASSERT_TRUE(core.control);
        EXPECT_EQ(*core.control, c.control);
        EXPECT_TRUE(core.offline) << "a good control document does not change offline";
    }
}

TEST_F(ResultsTest, TheTooOldTextStaysEnglishTheSignedInTextIsTranslated) {
    UI_GERMAN.store(true);
    Control c;
    // The first part decides here, since 1 is greater than the 0 of 0.1.3.
    c.launcher.min = "1.0";
    deliver({ControlLoaded{c}});
    EXPECT_EQ(read_starts_blocked_reason(),
              "This launcher is too old (version 0.1.3, needed 1.0): install the new launcher.");
    auto notices = deliver({SignInDone{tokens("Ana")}});
    // Reading the first notice below needs this stop if none came.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, translate_format("Signed in as {}", {"Ana"}));
    // This makes sure that a German text exists; without one, the comparison above would hold even
    // if nothing were translated.
    EXPECT_NE(notices[0].text, "Signed in as Ana");
    UI_GERMAN.store(false);
}

}  // namespace
}  // namespace quillmarsh
