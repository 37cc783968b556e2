// The launcher's server client against the local account service started from its command line:
// the host test starts the executable itself; the Windows test reaches the one the host started
// for the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <tuple>

#include "full_service.hpp"
#include "http/http.hpp"
#include "text/unicode_text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "server/endpoints.hpp"
#include "server/session.hpp"
#include "server/trust.hpp"
#include "service_access.hpp"
#include "support/test_support.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {
namespace {

using ::testing::HasSubstr;

// A service started from its command line, with its state folder (a fresh one, or `state`).
class CommandLineService {
public:
    explicit CommandLineService(std::string state = {}) {
        std::string exe = QM_ACCOUNT_SERVICE_EXE;
        if (exe.empty()) {
            // Windows: the host runs it; its state folder lies beside the address file.
            origin_ = test::service_origin();
            root_key_ = test::service_root_key();
            if (auto file = platform::get_env("QM_TEST_SERVICE_FILE")) {
                state_ = platform::join_path(platform::parent_path(*file), "state");
            }
            return;
        }
        state_ = state.empty() ? state_dir_.file("state") : std::move(state);
        platform::ProcessOptions print;
        print.program = exe;
        print.args = {"--print-root-key", "--state", state_};
        auto printed = platform::run_captured(print, "", std::chrono::milliseconds(30000));
        EXPECT_TRUE(printed && printed->exit_code == 0);
        if (printed) root_key_ = std::string(trim_unicode_whitespace(printed->stdout_bytes));

        platform::ProcessOptions options;
        options.program = exe;
        options.args = {"--port", "0", "--state", state_};
        options.stdout_mode = platform::Stream::Pipe;
        auto process = platform::spawn_process(options);
        if (!process) {
            ADD_FAILURE() << "the service did not start: " << process.error().text();
            return;
        }
        process_ = std::move(*process);
        auto out = process_->take_stdout();
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            auto n = out->read({&c, 1});
            if (!n || *n == 0) break;
            line += c;
        }
        if (!line.starts_with("port ")) {
            ADD_FAILURE() << "the service printed: " << line;
            return;
        }
        origin_ = "http://127.0.0.1:" + std::string(trim_unicode_whitespace(line.substr(5)));
    }
    ~CommandLineService() {
        if (process_) {
            process_->terminate(1);
            process_->wait();
        }
    }

    ServiceTarget target() const { return {origin_ + "/api/v1", {root_key_}}; }
    const std::string& root_key() const { return root_key_; }
    // The demo account's e-mail and password from its state folder.
    std::pair<std::string, std::string> demo_account() const {
        std::string text = test::read_text(platform::join_path(state_, "demo-account.txt"));
        auto field = [&](const std::string& name) {
            auto at = text.find(name + ": ");
            if (at == std::string::npos) return std::string();
            auto start = at + name.size() + 2;
            return text.substr(start, text.find('\n', start) - start);
        };
        return {field("e-mail"), field("password")};
    }

private:
    test::TempDir state_dir_;
    std::string state_;
    std::string origin_;
    std::string root_key_;
    std::unique_ptr<platform::Process> process_;
};

// Sends the launcher's data folder and its protection key into a temporary folder, so no test
// touches the real sign-in. SESSION is shared by the whole process and has to be emptied before
// and after each test, or a sign-in would leak into the next one.
class ServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("APPDATA", dir.file("roaming"));
        env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("protect.key"));
        SESSION.replace(std::nullopt);
    }
    void TearDown() override { SESSION.replace(std::nullopt); }
    test::TempDir dir;
    test::EnvGuard env;
};

// Follows one user from the first sign-in over a restart to the signed documents. Each step needs
// the one before it: the stored refresh token comes from the sign-in, and the apps are fetched
// with the renewed access token.
TEST_F(ServiceEndToEnd, ScriptedSignInRefreshAndSignedDocuments) {
    CommandLineService service;
    ASSERT_EQ(service.root_key().size(), 64u);
    auto [email, password] = service.demo_account();
    ASSERT_EQ(email, "demo@quillmarsh.test");
    ASSERT_FALSE(password.empty());
    ServiceTarget target = service.target();

    auto tokens = sign_in(email, password, target);
    ASSERT_TRUE(tokens.has_value()) << api_error_text(tokens.error());
    EXPECT_EQ(tokens->account.email, email);
    SESSION.replace(Session{tokens->refresh_token, tokens->access_token, tokens->account, 1});
    save_session();
    // Emptied so that the sign-in below can come only from the file.
    SESSION.replace(std::nullopt);

    // As at the next start: the stored sign-in is renewed.
    auto stored = load_stored_session();
    ASSERT_TRUE(stored.has_value());
    auto renewed = refresh_tokens(stored->refresh_token, target);
    ASSERT_TRUE(renewed.has_value()) << api_error_text(renewed.error());
    EXPECT_EQ(renewed->account.email, email);

    auto control = fetch_control(target);
    ASSERT_TRUE(control.has_value()) << api_error_text(control.error());
    auto apps = fetch_apps(renewed->access_token, target);
    ASSERT_TRUE(apps.has_value()) << api_error_text(apps.error());
    auto messages = fetch_messages("de", target);
    ASSERT_TRUE(messages.has_value()) << api_error_text(messages.error());
    ASSERT_FALSE(messages->empty());
    EXPECT_EQ((*messages)[0].title, "Willkommen beim Quillmarsh Launcher");
    Trust trust = load_trust_cache();
    // Control, apps and messages each leave a sequence number and a cached copy, which makes three
    // of both.
    EXPECT_EQ(trust.seq.size(), 3u);
    EXPECT_EQ(trust.cache.size(), 3u);

    auto wrong = sign_in(email, "not the password", target);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(api_error_text(wrong.error()), "E-mail address or password is wrong.");
}

TEST_F(ServiceEndToEnd, SignInsOutliveARestartAndADamagedFileIsNone) {
    if (std::string(QM_ACCOUNT_SERVICE_EXE).empty()) {
        GTEST_SKIP() << "the service is a host program: the Windows run reaches the host's, which it cannot restart";
    }
    test::TempDir dir;
    const std::string state = dir.file("state");
    const std::string file = platform::join_path(state, "sign-ins.json");
    std::string refresh;
    std::string email, password;
    {
        CommandLineService service(state);
        std::tie(email, password) = service.demo_account();
        auto tokens = sign_in(email, password, service.target());
        ASSERT_TRUE(tokens.has_value()) << api_error_text(tokens.error());
        refresh = tokens->refresh_token;
    }
    {
        // As a restarted demo: the stored sign-in is renewed, and the old token is used up.
        CommandLineService service(state);
        auto renewed = refresh_tokens(refresh, service.target());
        ASSERT_TRUE(renewed.has_value()) << api_error_text(renewed.error());
        EXPECT_EQ(renewed->account.email, email);
        EXPECT_FALSE(refresh_tokens(refresh, service.target()).has_value());
        refresh = renewed->refresh_token;
        // The folder keeps no token that signs in, and only its owner reads the file.
        std::string kept = test::read_text(file);
        EXPECT_EQ(kept.find(refresh), std::string::npos);
        EXPECT_EQ(kept.find(renewed->access_token), std::string::npos);
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::group_all,
                  std::filesystem::perms::none);
    }
    {
        CommandLineService service(state);
        auto renewed = refresh_tokens(refresh, service.target());
        ASSERT_TRUE(renewed.has_value()) << api_error_text(renewed.error());
        ASSERT_TRUE(sign_out_remote(renewed->access_token, renewed->refresh_token, service.target()).has_value());
        refresh = renewed->refresh_token;
    }
    {
        CommandLineService service(state);
        EXPECT_FALSE(refresh_tokens(refresh, service.target()).has_value()) << "a sign-out is kept too";
    }
    const std::vector<std::string> damaged_files = {"{\"sign_ins\": [{\"token_sha256\": 1}]}", "{\"sign_ins\": ", "",
                                                    std::string("\0\xff", 2), "[]"};
    for (const std::string& damaged : damaged_files) {
        SCOPED_TRACE(damaged);
        {
            CommandLineService service(state);
            auto tokens = sign_in(email, password, service.target());
            ASSERT_TRUE(tokens.has_value()) << api_error_text(tokens.error());
            refresh = tokens->refresh_token;
        }
        ASSERT_TRUE(platform::write_file_atomic(file, damaged));
        CommandLineService service(state);
        auto renewed = refresh_tokens(refresh, service.target());
        ASSERT_FALSE(renewed.has_value()) << "a damaged file is no sign-ins";
        EXPECT_EQ(api_error_text(renewed.error()), "The sign-in has run out. Sign in again.");
        EXPECT_TRUE(sign_in(email, password, service.target()).has_value());
    }
}

// The fault query makes the service answer with one certain defect per request. The later steps
// build on one trust file, so their sequence numbers have to rise from 100 to 101 to 102 for the
// documents to be accepted.
TEST_F(ServiceEndToEnd, DocumentFaultSwitches) {
    ServiceTarget target = test::service_api_target();
    struct Case {
        const char* query;
        const char* text;  // the refusal without a cached copy
    };
    const Case cases[] = {
        {"fault=expired", "the data of the server has run out"},
        {"fault=cert_not_yet_valid", "the certification of the key is not valid yet (check the clock of the computer)"},
        {"fault=cert_expired", "the certification of the key has run out"},
        {"fault=wrong_scope", "the key is not allowed to sign this kind of data"},
        {"fault=revoked_key", "the key has been withdrawn"},
        {"fault=bad_signature", "the signature of the data from the server is wrong"},
        {"fault=not_json", "the answer of the server is not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        (void)platform::remove_file(trust_file_path());
        // The trust file was removed just before, so no cached copy can stand in and the refusal
        // itself comes back. The query is joined with "&" because the path already has a
        // parameter.
        auto result = fetch_signed_document(target, "messages", std::string("/launcher/messages?lang=en&") + c.query,
                                            std::nullopt);
        ASSERT_FALSE(result.has_value());
        ASSERT_NE(result.error().transport(), nullptr);
        EXPECT_EQ(result.error().transport()->text, c.text);
    }

    (void)platform::remove_file(trust_file_path());
    auto status = fetch_signed_document(target, "control", "/launcher/control?status=503", std::nullopt);
    ASSERT_FALSE(status.has_value());
    // An HTTP error without a cached copy comes back as an error answer with its status, not as a
    // transport error like the refusals above.
    ASSERT_NE(status.error().error_answer(), nullptr);
    EXPECT_EQ(status.error().error_answer()->status, 503);

    // After seq 100 a lower one is refused and the cached copy stands in.
    ASSERT_TRUE(fetch_signed_document(target, "control", "/launcher/control", std::nullopt).has_value());
    auto lower = fetch_signed_document(target, "control", "/launcher/control?fault=lower_seq", std::nullopt);
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ((*lower)["seq"], 100);
    auto paused = fetch_signed_document(target, "control", "/launcher/control?fault=kill_switch&seq=101", std::nullopt);
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ((*paused)["kill_switch"], true);
    // 101 is above the stored 100, so this document is accepted and raises the mark for the next
    // step.
    EXPECT_EQ(load_trust_cache().seq["control"], 101);

    // A key withdrawn by one kind's document refuses it for the others.
    auto withdraw = fetch_signed_document(target, "control", "/launcher/control?signer=2&seq=102&revoke=service-document-1",
                                          std::nullopt);
    ASSERT_TRUE(withdraw.has_value());
    // The control document was signed with the second key and names the first one. The id is kept
    // in the trust file, where the checks of the other kinds find it too.
    EXPECT_EQ(load_revoked_key_ids(), std::vector<std::string>{"service-document-1"}) << withdraw->dump();
    auto apps = fetch_signed_document(target, "apps", "/apps", std::nullopt);
    // Only control was fetched since the trust file was removed, so apps has no cached copy to
    // hide the refusal. The same request with the second signer passes below.
    ASSERT_FALSE(apps.has_value());
    EXPECT_EQ(apps.error().transport()->text, "the key has been withdrawn");
    EXPECT_TRUE(fetch_signed_document(target, "apps", "/apps?signer=2", std::nullopt).has_value());
}

// Checks that the service's error codes reach the user as readable texts. The order matters: the
// refused weak password must leave the address free, the second try takes it, and the third one
// finds it taken.
TEST_F(ServiceEndToEnd, ErrorAnswersOfTheService) {
    ServiceTarget target = test::service_api_target();
    // A new address for each run, since the service is shared and keeps its accounts.
    std::string email = test::unique_email();
    RegistrationForm form{email, "short", "", "DE", {{"terms", "3"}, {"privacy", "2"}}, "en", false};
    auto weak = register_account(form, target);
    ASSERT_FALSE(weak.has_value());
    EXPECT_EQ(api_error_text(weak.error()), "The password is too weak (at least 10 characters, not a common one).");

    form.password = "a-long-test-password";
    ASSERT_TRUE(register_account(form, target).has_value());
    auto taken = register_account(form, target);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(api_error_text(taken.error()), "There is an account with this e-mail address already.");
    auto unverified = sign_in(email, form.password, target);
    ASSERT_FALSE(unverified.has_value());
    EXPECT_EQ(api_error_text(unverified.error()),
              "The e-mail address is not confirmed yet: open the link in the mail we sent.");

    // Only the fourth answer is checked, so the limit has to be reached by then. The text ends
    // with a waiting time that varies, hence the match on its beginning; an accepted request would
    // leave "ok" and fail.
    std::string last;
    for (int i = 0; i < 4; ++i) {
        auto reset = request_password_reset(email, target);
        last = reset ? "ok" : api_error_text(reset.error());
    }
    EXPECT_THAT(last, HasSubstr("Too many tries. Try again in "));

    // The "#" turns whatever fetch_legal appends to the base into a URL fragment, which is not
    // part of the request, so the service sees /legal?status=418.
    auto refused = fetch_legal(ServiceTarget{target.api_base + "/legal?status=418#", {}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().error_answer()->status, 418);
}

}  // namespace
}  // namespace quillmarsh
