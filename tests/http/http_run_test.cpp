// http_request and http_download through the real curl against the local account service, and
// through a stand-in curl for what a real one cannot show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "http/http.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "service_access.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::service_url;
using test::url_encode;

// Stands for "no token", which differs from an empty string: that one still sends an Authorization
// header.
const std::optional<std::string> NO_TOKEN;
// Stands for "no body"; an empty string would still send a content type.
const std::optional<std::string> NO_BODY;

// Sends a GET without token or body to the local service. The timeout is in seconds.
HttpResult get(const std::string& path_and_query, std::uint32_t timeout = 20) {
    return http_request("GET", service_url(path_and_query), NO_TOKEN, NO_BODY, timeout);
}

// The query tells the service what to answer: status, headers, body and delay. Values with
// reserved characters must be encoded by the caller.
std::string answer_path(const std::string& query) { return "/_test/answer?" + query; }

std::string from_hex(const std::string& hex) {
    std::string out;
    // Two digits make one byte, so "7b0a" gives '{' and a line feed. A single digit left at the
    // end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The request as the service saw it.
nlohmann::json echo(const std::optional<std::string>& token, const std::optional<std::string>& body,
                    const std::string& method = "POST") {
    auto result = http_request(method, service_url("/_test/echo"), token, body, 20);
    EXPECT_TRUE(result.has_value()) << result.error();
    // EXPECT_TRUE lets the function go on, so a failed request must leave here before the result
    // is read. Callers get a JSON null, which their is_object check catches.
    if (!result) return nullptr;
    EXPECT_EQ(result->status, 200);
    return nlohmann::json::parse(result->body);
}

std::optional<std::string> header(const nlohmann::json& seen, const std::string& name) {
    // Both lookups are tested first because operator[] on a const JSON object must not be given a
    // missing key. A JSON null from echo also ends here.
    if (!seen.contains("headers") || !seen["headers"].contains(name)) return std::nullopt;
    // The service lists the values of a header under its lower-case name; only the first one is
    // compared.
    return seen["headers"][name][0].get<std::string>();
}

TEST(HttpRequest, ReadsStatusBodyAndRetryAfter) {
    struct Case {
        const char* name;
        std::string query;
        HttpResponse expected;
    };
    // Some of the parser's rules again, this time on output that a real curl produced. The
    // own_line_feed row shows that the body's final line feed survives although curl writes
    // another one after it.
    const Case cases[] = {
        {"json", "body=" + url_encode("{}"), {200, "{}", std::nullopt}},
        {"own_line_feed", "body=" + url_encode("{\"a\":1}\n"), {200, "{\"a\":1}\n", std::nullopt}},
        {"empty_body", "status=200", {200, "", std::nullopt}},
        {"error_status", "status=503&body=" + url_encode("{\"error\":\"down\"}"), {503, "{\"error\":\"down\"}", std::nullopt}},
        {"retry_after", "status=429&header=" + url_encode("Retry-After: 7") + "&body=" + url_encode("{}"), {429, "{}", 7}},
        {"retry_after_date_first",
         "status=429&header=" + url_encode("Retry-After: Wed, 21 Oct 2015 07:28:00 GMT") + "&header=" +
             url_encode("retry-after: 5"),
         {429, "", 5}},
        {"other_header_value", "status=429&header=" + url_encode("X-Note: retry-after: 30"), {429, "", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = get(answer_path(c.query));
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(HttpRequest, DoesNotFollowRedirects) {
    auto result = get("/_test/redirect?to=/_test/answer");
    ASSERT_TRUE(result.has_value()) << result.error();
    // Requests are built without -L, so the redirect itself is the answer. Downloads behave
    // differently, as FollowsRedirects shows.
    EXPECT_EQ(result->status, 302);
}

TEST(HttpRequest, HoldsALargeAnswer) {
    // 6291456 bytes, far more than a pipe usually holds, so the output has to be read while curl
    // is still running.
    constexpr std::size_t size = 6u << 20;
    auto result = get("/_test/large?bytes=" + std::to_string(size));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 200);
    ASSERT_EQ(result->body.size(), size);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(result->body == test::pattern_bytes(0, size));
}

TEST(HttpRequest, SendsHeadersAndTheBodyByteForByte) {
    std::string body = "{\"password\":\"p\\\"w\\\\d\"}\nsecond line\r\n\ttab \"quote\" \\ back\\";
    for (int c = 1; c < 256; ++c) {
        // Adds each byte value except 0 and 0x1A, which http_request refuses.
        if (c != 0x1a) body.push_back(static_cast<char>(c));
    }
    auto seen = echo(std::string("tok-123"), body);
    ASSERT_TRUE(seen.is_object());
    EXPECT_EQ(seen["method"], "POST");
    // The service returns the body in hex because JSON text could not hold these bytes unchanged.
    EXPECT_TRUE(from_hex(seen["body_hex"].get<std::string>()) == body);
    EXPECT_EQ(header(seen, "authorization"), "Bearer tok-123");
    EXPECT_EQ(header(seen, "content-type"), "application/json");
    EXPECT_EQ(header(seen, "accept"), "application/json");
    EXPECT_EQ(header(seen, "user-agent"), std::string(USER_AGENT));
}

TEST(HttpRequest, SendsALargeBodyThroughInterimContinue) {
    // curl asks "Expect: 100-continue" for a body this size; the interim answer must be skipped.
    std::string body = test::pattern_bytes(0, 3u << 20);
    // Both characters have a meaning in curl's options or config syntax and must arrive as plain
    // data.
    body[100] = '@';
    body[40000] = '"';
    auto seen = echo(NO_TOKEN, body);
    ASSERT_TRUE(seen.is_object());
    // 3 << 20 is 3145728 bytes. A missing or doubled piece would already show in this number.
    EXPECT_EQ(seen["body_size"], body.size());
    EXPECT_TRUE(from_hex(seen["body_hex"].get<std::string>()) == body);
}

TEST(HttpRequest, BodyThatCurlCannotTakeIsRefused) {
    auto result = http_request("POST", service_url("/_test/echo"), NO_TOKEN, std::string("{\"a\":\"\x1a\"}"), 20);
    ASSERT_FALSE(result.has_value());
    // The builder's message reaches the caller unchanged, without the prefix used when curl cannot
    // be started.
    EXPECT_EQ(result.error(), "the request cannot be given to curl: it holds a zero byte or a 0x1A byte");
}

TEST(HttpRequest, TokenRules) {
    auto none = echo(NO_TOKEN, NO_BODY, "GET");
    EXPECT_EQ(header(none, "authorization"), std::nullopt);
    // The content type depends on the body, not on the method, so a request without one does not
    // send it.
    EXPECT_EQ(header(none, "content-type"), std::nullopt);

    auto empty = echo(std::string(), NO_BODY, "GET");
    auto value = header(empty, "authorization");
    ASSERT_TRUE(value.has_value());
    // The blank after Bearer may be trimmed on the way to the service, so both forms are accepted.
    // What counts is that the header arrives at all.
    EXPECT_THAT(*value, ::testing::AnyOf("Bearer", "Bearer "));

    auto empty_body = echo(NO_TOKEN, std::string());
    EXPECT_EQ(empty_body["body_size"], 0);
}

TEST(HttpRequest, TimeOutIsCurlsOwnError) {
    // The service waits 8 seconds and the limit is 1, a gap wide enough for a slow machine.
    auto result = get(answer_path("delay_ms=8000"), 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), HasSubstr("timed out"));
}

TEST(HttpRequest, UnresolvableHostGivesCurlsMessage) {
    // The .invalid domain is reserved and does not resolve, so the test needs no outside server.
    auto result = http_request("GET", "http://no-such-host.invalid/api/v1/x", NO_TOKEN, NO_BODY, 20);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), HasSubstr("resolve host"));
    EXPECT_EQ(result.error(), std::string(result.error().c_str()));  // trimmed, one text
    EXPECT_FALSE(result.error().ends_with('\n'));
}

TEST(HttpRequest, MissingCurlCannotBeStarted) {
    test::TempDir dir;
    // Names a program inside the new directory that nothing has put there. The start fails first,
    // so the URL is not contacted.
    auto result = http_request_with(dir.file("no-curl"), "GET", "http://127.0.0.1:1/", NO_TOKEN, NO_BODY, 20);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), ::testing::StartsWith("curl could not be started: "));
    // Only the presence of a reason is checked, since its wording depends on the system.
    EXPECT_GT(result.error().size(), std::string("curl could not be started: ").size());
}

TEST(HttpRequest, CurlNotFoundGivesTheSystemsNotFoundText) {
    test::TempDir dir;
    test::EnvGuard env;
    // Points PATH at a directory without curl, so a search through PATH finds nothing.
    env.set("PATH", dir.path());
    // A copy found without PATH would be started after all, and the expected error could not
    // occur.
    if (platform::find_system_program("curl")) GTEST_SKIP() << "a system copy of curl is found without PATH";
    const std::string expected = "curl could not be started: " + platform::not_found_error().text();
    EXPECT_THAT(expected, ::testing::EndsWith(" (os error 2)"));
    auto result = http_request("GET", "http://127.0.0.1:1/", NO_TOKEN, NO_BODY, 20);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected);
    // Requests and downloads must report a missing curl with the same text.
    auto download = http_download("http://127.0.0.1:1/a.zip", NO_TOKEN, dir.file("a.part"), 20);
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error(), expected);
}

class HttpDownload : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so files from one download are not seen by
    // the next.
    test::TempDir dir;
};

TEST_F(HttpDownload, WritesTheBodyAndReturnsTheStatus) {
    // Nothing here creates the two directories in the path, and curl does not do so for -o alone,
    // so http_download has to make them.
    std::string dest = platform::join_path(dir.file("deep"), platform::join_path("er", "file.part"));
    auto status = http_download(service_url("/_test/large?bytes=300000"), NO_TOKEN, dest, 60);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(*status, 200);
    EXPECT_TRUE(test::read_text(dest) == test::pattern_bytes(0, 300000));
}

TEST_F(HttpDownload, ReturnsAnErrorStatusUnchecked) {
    std::string dest = dir.file("missing.part");
    auto status = http_download(service_url("/no/such/file"), std::string("tok"), dest, 60);
    ASSERT_TRUE(status.has_value()) << status.error();
    // An HTTP error is a value here, not a failure of the call.
    EXPECT_EQ(*status, 404);
    // The error page is written to the destination as if it were the file, so a caller must look
    // at the status before using it.
    EXPECT_THAT(test::read_text(dest), HasSubstr("not_found"));
}

TEST_F(HttpDownload, FollowsRedirects) {
    std::string dest = dir.file("redirected.part");
    // The target is encoded so that its own '?' and '=' stay part of the "to" value.
    auto status = http_download(service_url("/_test/redirect?to=" + url_encode("/_test/large?bytes=1000")), NO_TOKEN,
                                dest, 60);
    ASSERT_TRUE(status.has_value()) << status.error();
    // The status of the last answer is reported, not the 302 that led to it.
    EXPECT_EQ(*status, 200);
    EXPECT_TRUE(test::read_text(dest) == test::pattern_bytes(0, 1000));
}

TEST_F(HttpDownload, SlowStreamArrivesWhole) {
    std::string dest = dir.file("slow.part");
    // Ten chunks of 4000 bytes with 30 ms pauses take about 0.3 seconds, well within the limit.
    auto status = http_download(service_url("/_test/slow?bytes=40000&chunk=4000&pause_ms=30"), NO_TOKEN, dest, 60);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(*status, 200);
    EXPECT_TRUE(test::read_text(dest) == test::pattern_bytes(0, 40000));
}

TEST_F(HttpDownload, SlowStreamPastTheLimitFails) {
    std::string dest = dir.file("cut.part");
    // 10000 chunks at 200 ms each would take over half an hour. Data keeps arriving, so this shows
    // that the limit applies to the whole transfer and not to silence.
    auto status = http_download(service_url("/_test/slow?bytes=1000000&chunk=100&pause_ms=200"), NO_TOKEN, dest, 1);
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error(), HasSubstr("timed out"));
}

TEST_F(HttpDownload, UnresolvableHostGivesCurlsMessage) {
    auto status = http_download("https://no-such-host.invalid/a.zip", NO_TOKEN, dir.file("x.part"), 60);
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error(), HasSubstr("resolve host"));
}

// A stand-in curl started in place of the real one.
class FakeCurl : public ::testing::Test {
protected:
    // The started process inherits the environment, which is how it learns where to write its log.
    // Each test sets the mode itself.
    void SetUp() override { env.set("QM_FAKE_CURL_LOG", log_path()); }
    std::string log_path() const { return dir.file("argv.json"); }
    // Each recorded run overwrites the file, so a log has to be read before the next run starts.
    nlohmann::json log() const { return nlohmann::json::parse(test::read_text(log_path())); }

    test::TempDir dir;
    test::EnvGuard env;
};

TEST_F(FakeCurl, NoSecretOnTheCommandLine) {
    env.set("QM_FAKE_CURL_MODE", "record");
    const std::string token = "access-token-4f2a";
    const std::string body = R"({"email":"user@example.test","password":"correct horse battery"})";
    auto result = http_request_with(QM_FAKE_CURL_EXE, "POST", "https://api.example/api/v1/auth/login", token, body, 20);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 200);
    nlohmann::json seen = log();
    // Every argument is searched, since a secret might also be hidden inside a longer one.
    for (const auto& arg : seen["args"]) {
        EXPECT_THAT(arg.get<std::string>(), Not(HasSubstr(token)));
        EXPECT_THAT(arg.get<std::string>(), Not(HasSubstr("correct horse")));
    }
    EXPECT_EQ(seen["args"].back(), "https://api.example/api/v1/auth/login");
    std::string input = seen["stdin"].get<std::string>();
    // Finding the token here shows that it went through standard input and was not simply dropped.
    EXPECT_THAT(input, HasSubstr("Authorization: Bearer " + token));
    EXPECT_THAT(input, HasSubstr("correct horse battery"));

    auto download = http_download_with(QM_FAKE_CURL_EXE, "https://cdn.example/a.zip", token, dir.file("a.part"), 600);
    ASSERT_TRUE(download.has_value()) << download.error();
    // Read again because the download has replaced the log of the request.
    seen = log();
    for (const auto& arg : seen["args"]) EXPECT_THAT(arg.get<std::string>(), Not(HasSubstr(token)));
    EXPECT_THAT(seen["stdin"].get<std::string>(), HasSubstr("Authorization: Bearer " + token));
}

TEST_F(FakeCurl, StandardInputIsTheNullDeviceWithoutAConfig) {
    env.set("QM_FAKE_CURL_MODE", "record");
    ASSERT_TRUE(http_request_with(QM_FAKE_CURL_EXE, "GET", "https://api.example/x", NO_TOKEN, NO_BODY, 20));
    // With no config to pass on, curl gets the null device and cannot consume the standard input
    // of the program that started it.
    EXPECT_EQ(log()["stdin_kind"], "null");
    ASSERT_TRUE(http_download_with(QM_FAKE_CURL_EXE, "https://cdn.example/a.zip", NO_TOKEN, dir.file("a.part"), 600));
    EXPECT_EQ(log()["stdin_kind"], "null");
    // A body alone is enough to need a config, so standard input becomes a pipe.
    ASSERT_TRUE(http_request_with(QM_FAKE_CURL_EXE, "POST", "https://api.example/x", NO_TOKEN, "{}", 20));
    EXPECT_EQ(log()["stdin_kind"], "pipe");
}

TEST_F(FakeCurl, BothPipesFullOfData) {
    env.set("QM_FAKE_CURL_MODE", "flood");
    env.set("QM_FAKE_CURL_MIB", "8");
    auto result = http_request_with(QM_FAKE_CURL_EXE, "GET", "https://api.example/x", NO_TOKEN, NO_BODY, 20);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 200);
    ASSERT_EQ(result->body.size(), 8u << 20);
    EXPECT_TRUE(result->body == test::pattern_bytes(0, 8u << 20));
}

TEST_F(FakeCurl, FailureTextIsTrimmedStandardError) {
    env.set("QM_FAKE_CURL_MODE", "fail");
    // 4 MiB of blanks come before the message. They have to be read while the process runs and
    // then trimmed, together with the blanks and line feed at the end.
    env.set("QM_FAKE_CURL_MIB", "4");
    auto result = http_request_with(QM_FAKE_CURL_EXE, "GET", "https://api.example/x", NO_TOKEN, NO_BODY, 20);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "curl: (7) fake failure after a long wait");
    auto download = http_download_with(QM_FAKE_CURL_EXE, "https://api.example/x", NO_TOKEN, dir.file("f"), 20);
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error(), "curl: (7) fake failure after a long wait");
}

TEST_F(FakeCurl, AKilledCallerLeavesNoCurlRunning) {
    env.set("QM_FAKE_CURL_MODE", "hang");
    const std::string dest = dir.file("package.part");
    const std::string curl_pid_file = dir.file("curl.pid");
    env.set("QM_FAKE_CURL_PID", curl_pid_file);
    platform::ProcessOptions runner;
    runner.program = QM_LAUNCHER_RUNNER_EXE;
    runner.args = {"download", QM_FAKE_CURL_EXE, dest, QM_FAKE_CURL_EXE};
    auto started = platform::spawn_process(runner);
    ASSERT_TRUE(started) << started.error().text();
    auto pid_in = [](const std::string& file) -> std::uint32_t {
        std::string text = test::read_text(file);
        return text.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(text));
    };
    std::uint32_t curl = 0, program = 0;
    ASSERT_TRUE(test::wait_until([&] {
        curl = pid_in(curl_pid_file);
        program = pid_in(dest + ".program-pid");
        return curl != 0 && program != 0;
    })) << "the runner exited with " << (*started)->try_wait().value_or(-1);

    ASSERT_TRUE((*started)->terminate(9));
    (*started)->wait();
    EXPECT_TRUE(test::wait_until([&] { return !test::process_is_alive(curl); }, std::chrono::seconds(10)));
    // A program started for the user outlives the launcher.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(test::process_is_alive(program));
    test::end_process(curl);
    test::end_process(program);
}

TEST_F(FakeCurl, FixedFailureTexts) {
    struct Case {
        const char* name;
        std::string out, err, exit;
        std::string request_error, download_error;
    };
    // Blank error output trims to nothing, so a failed exit falls back to a fixed text for each
    // kind of call. The other two rows exit with 0 and fail only when the output is read: a
    // request tells a missing line feed from an unreadable status, while a download has one text
    // for both.
    const Case cases[] = {
        {"silent_failure", "", " \r\n ", "6", "the server could not be reached", "the download failed"},
        {"no_line_feed", "HTTP/1.1 200 OK\r\n\r\n", "", "0", "the answer of the server is empty",
         "the download has no status"},
        {"unreadable_status", "{}\nabc", "", "0", "the answer of the server has no status", "the download has no status"},
    };
    env.set("QM_FAKE_CURL_MODE", "say");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are set in each round, because a value left from the row before
        // would otherwise still apply.
        env.set("QM_FAKE_CURL_STDOUT", c.out);
        env.set("QM_FAKE_CURL_STDERR", c.err);
        env.set("QM_FAKE_CURL_EXIT", c.exit);
        auto result = http_request_with(QM_FAKE_CURL_EXE, "GET", "https://api.example/x", NO_TOKEN, NO_BODY, 20);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.request_error);
        auto download = http_download_with(QM_FAKE_CURL_EXE, "https://api.example/x", NO_TOKEN, dir.file("f"), 20);
        ASSERT_FALSE(download.has_value());
        EXPECT_EQ(download.error(), c.download_error);
    }
}

TEST_F(FakeCurl, DownloadStatusIsTheTrimmedWriteOut) {
    env.set("QM_FAKE_CURL_MODE", "say");
    // The blank and the CR LF must be trimmed before the number is read. 206 then comes back
    // unjudged, like the 404 above.
    env.set("QM_FAKE_CURL_STDOUT", " 206\r\n");
    env.set("QM_FAKE_CURL_EXIT", "0");
    auto download = http_download_with(QM_FAKE_CURL_EXE, "https://api.example/x", NO_TOKEN, dir.file("f"), 20);
    ASSERT_TRUE(download.has_value()) << download.error();
    EXPECT_EQ(*download, 206);
}

}  // namespace
}  // namespace quillmarsh
