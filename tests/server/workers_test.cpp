/*
 * Runs the launcher's worker functions against a test service and checks what each one reports. A
 * worker gets the sending end of a channel and sends one WorkerResult; the test then picks the
 * expected variant and looks at the value or error inside it. APPDATA and USERPROFILE point into a
 * temporary folder, so trust data and exports land there and can be read back. UI_GERMAN is shared
 * by the whole process and decides the language of texts, so it is put back to false around each
 * fixture test. The last two tests need no service and check only how the export folder is chosen.
 */
#include "server/workers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "full_service.hpp"
#include "lang/lang.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Googletest builds a new fixture object for each test, so folder, environment and service target
// are set up afresh each time. Accounts live in the service instead, which is why tests ask for a
// unique address.
class WorkerTest : public ::testing::Test {
protected:
    // Only the profile folder is created. It has no Downloads folder at first, which the export
    // tests rely on, and the roaming folder is left for the workers to make.
    void SetUp() override {
        env.set("APPDATA", dir.file("roaming"));
        env.set("USERPROFILE", dir.file("profile"));
        ASSERT_TRUE(platform::create_directories(dir.file("profile")).has_value());
        // The flag outlives a test, so a value left by other tests in the same process would
        // change the texts compared here.
        UI_GERMAN.store(false);
    }
    // Runs even when a failed ASSERT leaves the test body early, so a test that stops in German
    // does not affect the next one.
    void TearDown() override { UI_GERMAN.store(false); }

    // The one message a worker body sent.
    static WorkerResult run(const std::function<void(ResultSender)>& body) {
        // The body runs on the calling thread and must have sent its message by the time it
        // returns, because try_recv does not wait. A worker that starts its own thread has to be
        // polled instead, as in StartExportWorkerRunsDetached.
        auto [tx, rx] = make_channel<WorkerResult>();
        body(tx);
        auto message = rx.try_recv();
        EXPECT_TRUE(message.has_value()) << "the worker sent nothing";
        // A second receive must come back empty. A worker that sent a progress message ahead of
        // its result would fail here.
        EXPECT_FALSE(rx.try_recv().has_value()) << "the worker sent more than one message";
        // With no message the caller still needs a value. This one is an ExportDone with an error,
        // so a test waiting for another variant stops at its holds_alternative check.
        return message ? std::move(*message) : WorkerResult(ExportDone{unexpected(std::string("nothing sent"))});
    }

    // Goes straight to the service functions, without a worker. The account can sign in at once,
    // unlike one made by register_worker, which must be confirmed first. EXPECT is used because
    // ASSERT cannot return from a function with a result; after a failure the caller gets empty
    // tokens.
    Tokens signed_in(const std::string& email) {
        test::create_account(target, email, password);
        auto tokens = sign_in(email, password, target);
        EXPECT_TRUE(tokens.has_value()) << (tokens ? "" : api_error_text(tokens.error()));
        return tokens ? *tokens : Tokens{};
    }

    // An ApiError holds either an answer from the service or a transport error. The prefix keeps
    // the two apart: a broken connection can never compare equal to a code such as "email_taken",
    // and the failure message shows its cause.
    static std::string error_code(const ApiError& error) {
        return error.error_answer() ? error.error_answer()->code : "transport: " + error.transport()->text;
    }

    // The files below a folder, with their contents.
    static std::map<std::string, std::string> files_below(const std::string& folder) {
        // Keyed by path, so comparing two maps finds added, removed and changed files. Folders are
        // not recorded, so a new empty folder goes unnoticed. The iterator throws if the starting
        // folder does not exist.
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) files[entry.path().string()] = test::read_text(entry.path().string());
        }
        return files;
    }

    // Declared before env, so the folder is created first and destroyed last.
    test::TempDir dir;
    test::EnvGuard env;
    ServiceTarget target = test::service_api_target();
    const std::string password = "a-long-test-password";
};

TEST_F(WorkerTest, AccountWorkersSendTheirVariants) {
    std::string email = test::unique_email();
    // The accepted versions, terms 3 and privacy 2, are the ones the service asks for: the first
    // sign-in below has nothing pending.
    RegistrationForm form{email, password, "Ana", "DE", {{"terms", "3"}, {"privacy", "2"}}, "en", false};

    auto registered = run([&](ResultSender tx) { register_worker(form, tx, target); });
    ASSERT_TRUE(std::holds_alternative<RegisterDone>(registered));
    EXPECT_TRUE(std::get<RegisterDone>(registered).result.has_value());
    // The same form again. A refusal by the service arrives in the same variant as a success, with
    // the error inside.
    auto again = run([&](ResultSender tx) { register_worker(form, tx, target); });
    ASSERT_TRUE(std::holds_alternative<RegisterDone>(again));
    ASSERT_FALSE(std::get<RegisterDone>(again).result.has_value());
    EXPECT_EQ(error_code(std::get<RegisterDone>(again).result.error()), "email_taken");

    auto unconfirmed = run([&](ResultSender tx) { sign_in_worker(email, password, tx, target); });
    ASSERT_TRUE(std::holds_alternative<SignInDone>(unconfirmed));
    ASSERT_FALSE(std::get<SignInDone>(unconfirmed).result.has_value());
    EXPECT_EQ(error_code(std::get<SignInDone>(unconfirmed).result.error()), "email_not_verified");
    // Confirms the address. Without this step the next sign-in would be answered with
    // email_not_verified again.
    ASSERT_TRUE(test::post_test_route("/_test/verify?email=" + email));

    auto signed_in = run([&](ResultSender tx) { sign_in_worker(email, password, tx, target); });
    ASSERT_TRUE(std::holds_alternative<SignInDone>(signed_in));
    // Refers into signed_in, which has to stay alive while the tokens are used further down.
    const auto& tokens = std::get<SignInDone>(signed_in).result;
    ASSERT_TRUE(tokens.has_value()) << api_error_text(tokens.error());
    EXPECT_EQ(tokens->account.email, email);
    EXPECT_EQ(tokens->account.display_name, "Ana");
    EXPECT_TRUE(tokens->account.legal_pending.empty());

    // A refresh hands out a new refresh token, so the result must differ from the one passed in.
    auto refreshed = run([&](ResultSender tx) { refresh_worker(tokens->refresh_token, tx, target); });
    ASSERT_TRUE(std::holds_alternative<RefreshDone>(refreshed));
    ASSERT_TRUE(std::get<RefreshDone>(refreshed).result.has_value());
    EXPECT_NE(std::get<RefreshDone>(refreshed).result->refresh_token, tokens->refresh_token);

    auto reset = run([&](ResultSender tx) { password_reset_worker(email, tx, target); });
    ASSERT_TRUE(std::holds_alternative<PasswordResetDone>(reset));
    EXPECT_TRUE(std::get<PasswordResetDone>(reset).result.has_value());

    // Makes both documents pending again for this account. The list comes with the sign-in answer,
    // so a new sign-in is needed to see the two entries, and another one after accepting to see it
    // empty.
    ASSERT_TRUE(test::post_test_route("/_test/pending_terms?email=" + email));
    auto pending = sign_in(email, password, target);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->account.legal_pending.size(), 2u);
    auto accepted = run([&](ResultSender tx) {
        accept_terms_worker(pending->access_token, {{"terms", "3"}, {"privacy", "2"}}, tx, target);
    });
    ASSERT_TRUE(std::holds_alternative<TermsAcceptDone>(accepted));
    EXPECT_TRUE(std::get<TermsAcceptDone>(accepted).result.has_value());
    EXPECT_TRUE(sign_in(email, password, target)->account.legal_pending.empty());

    auto legal = run([&](ResultSender tx) { legal_worker(tx, target); });
    ASSERT_TRUE(std::holds_alternative<LegalLoaded>(legal));
    ASSERT_TRUE(std::get<LegalLoaded>(legal).result.has_value());
    EXPECT_EQ(std::get<LegalLoaded>(legal).result->documents.size(), 2u);
}

TEST_F(WorkerTest, WrongPasswordsAreLimited) {
    std::string email = test::unique_email();
    test::create_account(target, email, password);
    std::string last;
    // Each try must fail, but only the code of the sixth is compared. The test therefore does not
    // fix the try at which the limit begins, only that it is reached by then.
    for (int i = 0; i < 6; ++i) {
        auto result = sign_in(email, "wrong-password", target);
        ASSERT_FALSE(result.has_value());
        last = error_code(result.error());
    }
    EXPECT_EQ(last, "rate_limited");
    // Once the limit is reached the right password is refused too. Only the start of the text is
    // matched, which leaves the waiting time open.
    EXPECT_THAT(api_error_text(sign_in(email, password, target).error()), StartsWith("Too many tries. Try again in "));
}

TEST_F(WorkerTest, DocumentWorkersSendTheirVariants) {
    UI_GERMAN.store(true);  // the news stay English
    auto control = run([&](ResultSender tx) { control_worker(tx, target); });
    ASSERT_TRUE(std::holds_alternative<ControlLoaded>(control));
    const auto& c = std::get<ControlLoaded>(control).result;
    ASSERT_TRUE(c.has_value()) << api_error_text(c.error());
    EXPECT_EQ(c->launcher.latest, "0.1.3");
    EXPECT_FALSE(c->kill_switch);

    auto messages = run([&](ResultSender tx) { messages_worker(tx, target); });
    ASSERT_TRUE(std::holds_alternative<MessagesLoaded>(messages));
    const auto& m = std::get<MessagesLoaded>(messages).result;
    ASSERT_TRUE(m.has_value()) << api_error_text(m.error());
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ((*m)[0].title, "Welcome to the Quillmarsh Launcher");

    auto apps = run([&](ResultSender tx) { apps_worker(tx, target); });
    ASSERT_TRUE(std::holds_alternative<AppsLoaded>(apps));
    EXPECT_TRUE(std::get<AppsLoaded>(apps).result.has_value());
    // An empty token is accepted here and leads to the same variant as the call without one.
    auto apps_token = run([&](ResultSender tx) { apps_with_token_worker("", tx, target); });
    ASSERT_TRUE(std::holds_alternative<AppsLoaded>(apps_token));
    EXPECT_TRUE(std::get<AppsLoaded>(apps_token).result.has_value());

    // Has to come after the three workers, since their runs leave the entries for apps, control
    // and messages in this file. The raw text is matched, so the order of the keys and the lack of
    // spaces count as well.
    auto trust = platform::read_file(dir.file("roaming/Quillmarsh/trust.json"));
    ASSERT_TRUE(trust.has_value());
    EXPECT_THAT(*trust, HasSubstr("{\"seq\":{\"apps\":100,\"control\":100,\"messages\":100}"));
}

TEST_F(WorkerTest, ExtrasFollowTheInterfaceLanguage) {
    Tokens tokens = signed_in(test::unique_email());
    // The same access token serves both rounds. Only the flag changes, and with it the name of the
    // extra, while the file name stays the same in both languages.
    for (bool german : {false, true}) {
        UI_GERMAN.store(german);
        auto extras = run([&](ResultSender tx) { extras_worker(tokens.access_token, tx, target); });
        ASSERT_TRUE(std::holds_alternative<ExtrasLoaded>(extras));
        const auto& list = std::get<ExtrasLoaded>(extras).result;
        ASSERT_TRUE(list.has_value()) << api_error_text(list.error());
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].name, german ? "Pinselpaket" : "Brush pack");
        EXPECT_EQ((*list)[0].file, "morvia-brush-pack.txt");
    }
}

TEST_F(WorkerTest, SignOutEndsTheRefreshTokenAndReportsNothing) {
    Tokens tokens = signed_in(test::unique_email());
    // This worker takes no sender, so its effect can only be seen at the service: the refresh
    // token no longer works afterwards.
    sign_out_worker(tokens.access_token, tokens.refresh_token, target);
    auto refreshed = refresh_tokens(tokens.refresh_token, target);
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(error_code(refreshed.error()), "invalid_token");

    // A failure is dropped: nothing is shown, and no file is written.
    auto before = files_below(dir.path());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // A loopback address where no service is expected, so the request fails while connecting
    // rather than with an answer.
    sign_out_worker("", "", ServiceTarget{"http://127.0.0.1:1/api/v1", {}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(files_below(dir.path()), before);
}

TEST_F(WorkerTest, WorkerEndsQuietlyWhenTheReceiverIsGone) {
    // Held by pointer so that the test can destroy the receiving end at a chosen moment.
    auto channel = std::make_unique<Channel<WorkerResult>>(make_channel<WorkerResult>());
    // The sender has to be copied out before the channel is destroyed in the next step.
    ResultSender tx = channel->sender;
    channel.reset();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // On a thread of its own, as a worker runs: the thread ends once the results are dropped.
    std::thread worker([&] {
        legal_worker(tx, target);
        control_worker(tx, target);
    });
    // Returns only if both workers finish. A worker that blocked on a channel without a receiver
    // would hang the test here.
    worker.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Nothing waits for the results: a message sent now is dropped as well.
    EXPECT_FALSE(tx.send(LegalLoaded{fetch_legal(ServiceTarget{"http://127.0.0.1:1/api/v1", {}})}));
}

TEST_F(WorkerTest, ExportGoesToDownloadsOrTheProfile) {
    Tokens tokens = signed_in(test::unique_email());
    std::string profile = dir.file("profile");

    // Without a Downloads folder the file goes directly into the profile. Once that folder exists,
    // the same call writes there instead.
    auto first = run([&](ResultSender tx) { export_worker(tokens.access_token, tx, target); });
    ASSERT_TRUE(std::holds_alternative<ExportDone>(first));
    const auto& in_profile = std::get<ExportDone>(first).result;
    ASSERT_TRUE(in_profile.has_value()) << in_profile.error();
    EXPECT_EQ(*in_profile, platform::join_path(profile, "quillmarsh-datenauskunft.json"));

    ASSERT_TRUE(platform::create_directories(platform::join_path(profile, "Downloads")).has_value());
    std::string path = platform::join_path(platform::join_path(profile, "Downloads"), "quillmarsh-datenauskunft.json");
    test::write_text(path, "an older, longer export that the new one must replace entirely");
    auto second = run([&](ResultSender tx) { export_worker(tokens.access_token, tx, target); });
    ASSERT_TRUE(std::holds_alternative<ExportDone>(second));
    ASSERT_TRUE(std::get<ExportDone>(second).result.has_value());
    EXPECT_EQ(*std::get<ExportDone>(second).result, path);
    std::string text = test::read_text(path);
    // With exceptions off, bad JSON gives a discarded value, which is not an object. Remains of
    // the old file after the new JSON would be caught this way, since the parser rejects trailing
    // text.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << text;
    EXPECT_EQ(parsed["account"]["display_name"], "Test User");
    // Fixes the layout for people who open the file: two spaces of indentation, account first, and
    // no line break at the end.
    EXPECT_THAT(text, StartsWith("{\n  \"account\": {\n    \""));
    EXPECT_NE(text.back(), '\n');
}

TEST_F(WorkerTest, ExportFailuresGiveUserTexts) {
    Tokens tokens = signed_in(test::unique_email());
    // A folder where the file should go cannot be written.
    ASSERT_TRUE(platform::create_directories(dir.file("profile/quillmarsh-datenauskunft.json")).has_value());
    // The download itself succeeds and only saving fails. The opening words follow the language,
    // while the system's error code is attached in both.
    for (bool german : {false, true}) {
        UI_GERMAN.store(german);
        auto result = run([&](ResultSender tx) { export_worker(tokens.access_token, tx, target); });
        ASSERT_TRUE(std::holds_alternative<ExportDone>(result));
        const auto& done = std::get<ExportDone>(result).result;
        ASSERT_FALSE(done.has_value());
        EXPECT_THAT(done.error(), StartsWith(german ? "Die Daten konnten nicht gespeichert werden: "
                                                    : "The data could not be saved: "));
        EXPECT_THAT(done.error(), HasSubstr("(os error "));
    }
    // The loop ends in German, and the text compared below is English.
    UI_GERMAN.store(false);
    // The folder still blocks the file name, yet the error is about signing in, so the service is
    // asked before anything is written.
    auto rejected = run([&](ResultSender tx) { export_worker("not-a-token", tx, target); });
    ASSERT_TRUE(std::holds_alternative<ExportDone>(rejected));
    ASSERT_FALSE(std::get<ExportDone>(rejected).result.has_value());
    EXPECT_EQ(std::get<ExportDone>(rejected).result.error(), "Sign in again.");
}

TEST_F(WorkerTest, StartExportWorkerRunsDetached) {
    Tokens tokens = signed_in(test::unique_email());
    auto [tx, rx] = make_channel<WorkerResult>();
    start_export_worker(tx, tokens.access_token, target);
    std::optional<WorkerResult> message;
    // Polls up to 600 times with pauses of 100 ms, so about 60 seconds at most, and stops at the
    // first message. If none arrives, the check after the loop fails.
    for (int i = 0; i < 600 && !message; ++i) {
        message = rx.try_recv();
        if (!message) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(message.has_value());
    ASSERT_TRUE(std::holds_alternative<ExportDone>(*message));
    EXPECT_TRUE(std::get<ExportDone>(*message).result.has_value());
}

TEST(DownloadsFolder, WithoutProfileTheWorkingFolderIsTheBase) {
    test::EnvGuard env;
    // Both variables go, so neither can supply a profile folder.
    env.unset("USERPROFILE");
    env.unset("HOME");
    // The tests may be started from a folder that has a Downloads folder of its own, so the
    // expected value is worked out by the same rule.
    std::string expected = platform::is_directory(platform::join_path(".", "Downloads"))
                               ? platform::join_path(".", "Downloads")
                               : std::string(".");
    EXPECT_EQ(downloads_folder(), expected);
    EXPECT_EQ(export_file_path(), platform::join_path(expected, "quillmarsh-datenauskunft.json"));
}

TEST(DownloadsFolder, AFileNamedDownloadsIsNotAFolder) {
    test::TempDir dir;
    test::EnvGuard env;
    env.set("USERPROFILE", dir.path());
    // The name exists but is a plain file, so the profile itself must be chosen.
    test::write_text(dir.file("Downloads"), "not a folder");
    EXPECT_EQ(downloads_folder(), dir.path());
}

}  // namespace
}  // namespace quillmarsh
