// The core as the window's start builds it: the start-up workers and the check of the stored
// sign-in in session.dat.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "platform/fs.hpp"
#include "server/session.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// The members are public because the lambdas in the case table reach them through a StartupTest&.
// A test class derived from the fixture could not use protected members that way.
class StartupTest : public ::testing::Test {
public:
    void SetUp() override {
        // The session file and the key that protects it are both directed into the temporary
        // folder, so the tests never touch the real profile.
        env.set("APPDATA", dir.file("roaming"));
        env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("keys/protect.key"));
        SESSION.replace(std::nullopt);
    }
    void TearDown() override { SESSION.replace(std::nullopt); }
    // Stores a session through the normal save path and then empties SESSION, so whatever
    // create_app_core finds afterwards can only have come from the file.
    void write_session(const std::string& refresh_token) {
        SESSION.replace(Session{refresh_token, "access-0", Account{"acc-1", "ana@example.test", "Ana", {}}, 1234});
        save_session();
        SESSION.replace(std::nullopt);
        ASSERT_TRUE(platform::path_exists(session_file_path()));
    }

    test::TempDir dir;
    test::EnvGuard env;
    test::RecordedServices services;
};

TEST_F(StartupTest, StoredSignInIsCheckedWithItsRefreshToken) {
    write_session("refresh-7");
    AppCore core = create_app_core({"m1", "m2"});
    EXPECT_EQ(core.screen, Screen::Checking);
    // The comparison fixes the order as well: the three general workers start first, then the
    // check, which carries the stored refresh token.
    EXPECT_EQ(services.started, (std::vector<std::string>{"control", "messages", "apps", "refresh refresh-7"}));
    EXPECT_EQ(core.dismissed, (std::vector<std::string>{"m1", "m2"}));
    auto session = session_snapshot();
    ASSERT_TRUE(session);
    // The session was saved with "access-0", yet it comes back with an empty access token, while
    // the account and the last online time survive.
    EXPECT_EQ(session->access_token, "") << "no access token until the check answers";
    EXPECT_EQ(session->account.display_name, "Ana");
    EXPECT_EQ(session->last_online, 1234u);
}

// Whatever makes the file unusable, the result is the same: the sign-in screen, no session in
// memory and a load of the terms in place of the refresh.
TEST_F(StartupTest, NoUsableStoredSignInGivesSignInAndTheTerms) {
    struct Case {
        const char* name;
        std::function<void(StartupTest&)> prepare;
        bool file_stays;
    };
    const std::vector<Case> cases = {
        {"Missing", [](StartupTest&) {}, false},
        {"EmptyRefreshToken", [](StartupTest& t) { t.write_session(""); }, true},
        {"WrittenByAnotherUser",
         [](StartupTest& t) {
             // The file is written with the fixture's key first and the key path is changed
             // afterwards; the other order would produce a file that can be opened.
             t.write_session("refresh-7");
             // Another user's key cannot open this blob.
             t.env.set("QUILLMARSH_PROTECT_KEY_FILE", t.dir.file("other-user/protect.key"));
         },
         true},
        {"PlainText",
         [](StartupTest&) { test::write_text(session_file_path(), R"({"refresh_token":"r"})"); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows binds the blob to the signed-in user, which a test cannot switch.
        if (std::string_view(c.name) == "WrittenByAnotherUser" && platform::path_separator() != '/') continue;
        // Earlier rounds may have left a session file or another key path behind, so each round
        // starts again from an empty state.
        SESSION.replace(std::nullopt);
        env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("keys/protect.key"));
        (void)platform::remove_file(session_file_path());
        c.prepare(*this);
        std::string before = test::read_text(session_file_path());
        // Cleared after prepare, so the list compared below holds only what create_app_core
        // starts.
        services.started.clear();
        AppCore core = create_app_core({});
        EXPECT_EQ(core.screen, Screen::SignIn);
        EXPECT_EQ(services.started, (std::vector<std::string>{"control", "messages", "apps", "legal"}));
        EXPECT_FALSE(session_snapshot());
        EXPECT_EQ(platform::path_exists(session_file_path()), c.file_stays);
        EXPECT_EQ(test::read_text(session_file_path()), before) << "the file is left untouched";
    }
}

TEST_F(StartupTest, DefaultsInTheirPlaces) {
    AppCore core = create_app_core({});
    EXPECT_EQ(core.country, "DE");
    EXPECT_FALSE(core.busy);
    EXPECT_FALSE(core.offline);
    EXPECT_FALSE(core.legal);
    EXPECT_FALSE(core.download);
    EXPECT_TRUE(core.pending_docs.empty());
}

}  // namespace
}  // namespace quillmarsh
