/*
 * Checks how a sign-in is kept in memory and in the protected session.dat, and which texts count
 * as a stored sign-in. The fixture tests put a Session into the shared SESSION, call
 * save_session() and look at the result through load_stored_session() or the raw file. The access
 * token stays in memory only, so a loaded sign-in has just the refresh token, the account and the
 * last online time. The parameterized cases and the last test call stored_from_text() directly,
 * with no file or protection involved.
 */
#include "server/session.hpp"

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/protect.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// Both variables have to be set before the first save, so that the file and the protection key
// land in the temporary folder. SESSION outlives a single test and is emptied on both sides.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("APPDATA", dir.file("roaming"));
        env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("protect.key"));
        SESSION.replace(std::nullopt);
    }
    void TearDown() override { SESSION.replace(std::nullopt); }

    // The display name has quotes and a line end to exercise the escaping. The second pending
    // document has an empty url and a false flag, which must be written out rather than left away.
    static Session sample() {
        Session s;
        s.refresh_token = "refresh-1";
        s.access_token = "access-1";
        s.account.id = "acc-7";
        s.account.email = "ana@example.test";
        s.account.display_name = "Ana \"Q\"\n";
        s.account.legal_pending = {{"terms", "Terms", "3", "https://x.test/t", true},
                                   {"privacy", "Privacy", "2", "", false}};
        s.last_online = 1700000000;
        return s;
    }

    std::string file() const { return dir.file("roaming/Quillmarsh/session.dat"); }

    test::TempDir dir;
    test::EnvGuard env;
};

TEST_F(SessionTest, SavedFileIsProtectedCompactJsonInFieldOrder) {
    SESSION.replace(sample());
    save_session();
    std::string blob = test::read_text(file());
    ASSERT_FALSE(blob.empty());
    // The token must not be readable in the raw file.
    EXPECT_EQ(blob.find("refresh-1"), std::string::npos);
    auto plain = platform::unprotect_user_data(blob);
    ASSERT_TRUE(plain.has_value());
    // Compares the whole text, so a changed field order, added white space or a new field fails
    // here. The access token is absent even though the sample has one.
    EXPECT_EQ(*plain,
              "{\"refresh_token\":\"refresh-1\",\"account\":{\"id\":\"acc-7\",\"email\":"
              "\"ana@example.test\",\"display_name\":\"Ana \\\"Q\\\"\\n\",\"legal_pending\":["
              "{\"id\":\"terms\",\"title\":\"Terms\",\"version\":\"3\",\"url\":\"https://x.test/t\","
              "\"required\":true},{\"id\":\"privacy\",\"title\":\"Privacy\",\"version\":\"2\","
              "\"url\":\"\",\"required\":false}]},\"last_online\":1700000000}");
    EXPECT_EQ(plain->find("access-1"), std::string::npos);

    auto stored = load_stored_session();
    ASSERT_TRUE(stored.has_value());
    Session s = sample();
    EXPECT_EQ(*stored, (Stored{s.refresh_token, s.account, s.last_online}));
}

// Saving with no session must not write an empty sign-in over the one on disk.
TEST_F(SessionTest, SaveWithoutSessionLeavesTheFile) {
    test::write_text(file(), "old content");
    save_session();
    EXPECT_EQ(test::read_text(file()), "old content");
}

TEST_F(SessionTest, SaveReplacesAnEarlierFile) {
    SESSION.replace(sample());
    save_session();
    // The pointer access relies on the session set above; on an empty SESSION it would be
    // undefined behaviour.
    SESSION.modify([](std::optional<Session>& s) { s->refresh_token = "refresh-2"; });
    save_session();
    auto stored = load_stored_session();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->refresh_token, "refresh-2");
    // One entry means that session.dat is alone in the folder: the save left no temporary file
    // behind.
    EXPECT_EQ(platform::list_directory(dir.file("roaming/Quillmarsh"))->size(), 1u);
}

TEST_F(SessionTest, PlainOrDamagedFileIsNoStoredSignIn) {
    // This text would read well as plain JSON, so it is refused only because it is not protected.
    test::write_text(file(), "{\"refresh_token\":\"r\",\"account\":{},\"last_online\":1}");
    EXPECT_FALSE(load_stored_session().has_value());
    SESSION.replace(sample());
    save_session();
    std::string blob = test::read_text(file());
    // Cutting off the last three bytes damages the protected data, which must then give no sign-in
    // instead of a partial one.
    test::write_text(file(), blob.substr(0, blob.size() - 3));
    EXPECT_FALSE(load_stored_session().has_value());
}

TEST_F(SessionTest, ClearForgetsSessionAndFile) {
    clear_session();  // neither a session nor a file: silent
    EXPECT_FALSE(session_snapshot().has_value());
    SESSION.replace(sample());
    save_session();
    ASSERT_TRUE(platform::path_exists(file()));
    clear_session();
    EXPECT_FALSE(session_snapshot().has_value());
    EXPECT_FALSE(platform::path_exists(file()));
}

// An empty token counts the same as no session, so a caller never gets an empty string to send.
TEST_F(SessionTest, AccessTokenOnlyWhenNotEmpty) {
    EXPECT_EQ(current_access_token(), std::nullopt);
    Session s = sample();
    s.access_token.clear();  // as after start-up from the file
    SESSION.replace(s);
    EXPECT_EQ(current_access_token(), std::nullopt);
    s.access_token = "fresh";
    SESSION.replace(s);
    EXPECT_EQ(current_access_token(), "fresh");
}

TEST_F(SessionTest, SnapshotIsACopy) {
    SESSION.replace(sample());
    auto copy = session_snapshot();
    // Changes only the copy; the shared session must still have its two pending documents.
    copy->account.legal_pending.clear();
    EXPECT_EQ(session_snapshot()->account.legal_pending.size(), 2u);
}

// The name becomes part of the test's name, so it has to be unique and may hold only letters,
// digits and underscores.
struct ReadCase {
    const char* name;
    const char* text;
    bool reads;
};

class StoredTextTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StoredTextTest, ReadingRules) {
    auto result = stored_from_text(GetParam().text);
    // On failure the reader's own error text is printed, which tells why a case was refused.
    EXPECT_EQ(result.has_value(), GetParam().reads) << (result ? "" : result.error());
}

// Unknown keys are skipped, even when they repeat, while a known key given twice is refused at
// each level. Objects may also be written as arrays with the fields by position, where
// ["t","T","1"] is a pending document without url and flag. The time must be a whole number from 0
// to 2^64 - 1; huge_time is 2^64, one too many. Nothing but white space may follow the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredTextTest,
    ::testing::Values(
        ReadCase{"plain", R"({"refresh_token":"r","account":{},"last_online":5})", true},
        ReadCase{"spaces", " \n{\"refresh_token\":\"r\",\"account\":{},\"last_online\":5}\t ", true},
        ReadCase{"extra_key", R"({"refresh_token":"r","zz":[1,{"a":1,"a":2}],"account":{},"last_online":5})", true},
        ReadCase{"extra_key_twice", R"({"x":1,"x":2,"refresh_token":"r","account":{},"last_online":5})", true},
        ReadCase{"array_form", R"(["r",{"email":"e"},5])", true},
        ReadCase{"array_account", R"(["r",["i","e","d",null,[["t","T","1"]]],5])", true},
        ReadCase{"no_last_online", R"({"refresh_token":"r","account":{}})", false},
        ReadCase{"no_account", R"({"refresh_token":"r","last_online":5})", false},
        ReadCase{"no_token", R"({"account":{},"last_online":5})", false},
        ReadCase{"dup_top", R"({"refresh_token":"r","refresh_token":"s","account":{},"last_online":5})", false},
        ReadCase{"dup_account_key", R"({"refresh_token":"r","account":{"email":"a","email":"b"},"last_online":5})", false},
        ReadCase{"dup_pending_key", R"({"refresh_token":"r","account":{"legal_pending":[{"id":"a","id":"b","title":"t","version":"1"}]},"last_online":5})", false},
        ReadCase{"dup_in_array_form", R"(["r",{"id":"a","id":"b"},5])", false},
        ReadCase{"pending_without_title", R"({"refresh_token":"r","account":{"legal_pending":[{"id":"a","version":"1"}]},"last_online":5})", false},
        ReadCase{"negative_time", R"({"refresh_token":"r","account":{},"last_online":-1})", false},
        ReadCase{"fraction_time", R"({"refresh_token":"r","account":{},"last_online":1.5})", false},
        ReadCase{"null_time", R"({"refresh_token":"r","account":{},"last_online":null})", false},
        ReadCase{"huge_time", R"({"refresh_token":"r","account":{},"last_online":18446744073709551616})", false},
        ReadCase{"token_number", R"({"refresh_token":1,"account":{},"last_online":5})", false},
        ReadCase{"trailing", R"({"refresh_token":"r","account":{},"last_online":5} x)", false},
        ReadCase{"two_values", R"({"refresh_token":"r","account":{},"last_online":5}{})", false},
        ReadCase{"short_array", R"(["r",{}])", false},
        ReadCase{"long_array", R"(["r",{},5,6])", false},
        ReadCase{"string", R"("r")", false},
        ReadCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest 64-bit time must survive without rounding, which a detour over a double would cause.
// Keys are read in any order but written in a fixed one, and the empty account comes back with all
// its fields spelled out.
TEST(StoredText, MaxTimeAndEmptyAccountRead) {
    auto stored = stored_from_text(
        R"({"last_online":18446744073709551615,"account":{},"refresh_token":"r"})");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->last_online, 18446744073709551615u);
    EXPECT_EQ(stored->account, Account{});
    EXPECT_EQ(stored_to_text(*stored),
              R"({"refresh_token":"r","account":{"id":"","email":"","display_name":"","legal_pending":[]},"last_online":18446744073709551615})");
}

}  // namespace
}  // namespace quillmarsh
