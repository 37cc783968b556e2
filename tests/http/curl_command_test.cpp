/*
 * Checks the half of the HTTP layer that only builds text: build_request_command and
 * build_download_command return curl's argument list together with the config text meant for its
 * standard input, and no process is started. read_config and body_of undo the config quoting, so a
 * test can compare what curl would read with what was passed in. The remaining tests fix when a
 * bearer token is dropped, how long bodies are cut into pieces, which bytes are refused and how a
 * host is found in a URL. The tests share no state and can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/curl_command.hpp"
#include "http/http.hpp"

namespace quillmarsh {
namespace {

using Args = std::vector<std::string>;

// Reads a config text back the way curl does: `name = "value"` lines with \t \n \r \v and
// backslash-anything escapes.
std::vector<std::pair<std::string, std::string>> read_config(const std::string& config) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t pos = 0;
    while (pos < config.size()) {
        std::size_t end = config.find('\n', pos);
        EXPECT_NE(end, std::string::npos) << "unterminated line";
        // EXPECT_NE does not stop the function. Without this break, npos + 1 would wrap to 0 and
        // the loop would begin again at the first line.
        if (end == std::string::npos) break;
        std::string line = config.substr(pos, end - pos);
        pos = end + 1;
        auto eq = line.find(" = \"");
        EXPECT_NE(eq, std::string::npos) << line;
        EXPECT_TRUE(line.ends_with('"')) << line;
        std::string value;
        // The separator is four characters long, so the value starts at eq + 4, and the loop stops
        // before the closing quote. In `header = "ab"` eq is 6 and the size 13, so i takes 10 and
        // 11.
        for (std::size_t i = eq + 4; i + 1 < line.size(); ++i) {
            char c = line[i];
            if (c == '\\') {
                // Takes the escaped character together with its backslash, so an escaped quote
                // never reaches the check in the else branch.
                c = line[++i];
                c = c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'v' ? '\v' : c;
            } else {
                // A bare quote would end the value early for curl and drop the rest of the line.
                EXPECT_NE(c, '"') << "unescaped quote in " << line;
            }
            value.push_back(c);
        }
        lines.emplace_back(line.substr(0, eq), value);
    }
    return lines;
}

// The body that curl puts together from the config lines: data-raw, then json pieces appended.
std::string body_of(const std::string& config) {
    std::string body;
    for (const auto& [name, value] : read_config(config)) {
        // Pieces are joined in line order. Header lines are passed over, so a token in the same
        // config does not count as body.
        if (name == "data-raw" || name == "json") body += value;
    }
    return body;
}

TEST(UserAgent, NamesTheLauncherAndItsVersion) {
    EXPECT_EQ(USER_AGENT, "Quillmarsh-Launcher/0.1.3");
    // 10 + 1 + 8 + 1 + 5 characters. The argument lists below spell the same text out, so a new
    // version number has to be entered there too.
    EXPECT_EQ(USER_AGENT.size(), 25u);
}

TEST(RequestCommand, WithoutTokenOrBodyIsThePlainCommandLine) {
    auto command = build_request_command("GET", "https://api.example/api/v1/legal", std::nullopt, std::nullopt, 20);
    ASSERT_TRUE(command.has_value());
    // -D - puts the headers on standard output ahead of the body, and -w adds a line feed and the
    // status after it; parse_request_output relies on that order. --globoff keeps curl from
    // treating brackets in a URL, as in [::1], as a pattern. With neither token nor body there is
    // no --config.
    EXPECT_EQ(command->args,
              (Args{"-sS", "-X", "GET", "-m", "20", "-A", "Quillmarsh-Launcher/0.1.3", "-H", "Accept: application/json",
                    "-D", "-", "-w", "\n%{http_code}", "--globoff", "https://api.example/api/v1/legal"}));
    EXPECT_EQ(command->config, "");
}

TEST(RequestCommand, TokenGoesIntoTheConfigOnly) {
    auto command = build_request_command("GET", "https://api.example/x", std::string("secret.token-1"), std::nullopt, 7);
    ASSERT_TRUE(command.has_value());
    // --config - tells curl to read the config from standard input. It stands just before the URL,
    // which stays the last argument.
    EXPECT_EQ(command->args,
              (Args{"-sS", "-X", "GET", "-m", "7", "-A", "Quillmarsh-Launcher/0.1.3", "-H", "Accept: application/json",
                    "-D", "-", "-w", "\n%{http_code}", "--globoff", "--config", "-", "https://api.example/x"}));
    EXPECT_EQ(command->config, "header = \"Authorization: Bearer secret.token-1\"\n");
}

TEST(RequestCommand, EmptyTokenSendsBearerWithNothingAfterIt) {
    auto command = build_request_command("GET", "https://api.example/x", std::string(), std::nullopt, 20);
    ASSERT_TRUE(command.has_value());
    // An empty token is not the same as no token: the header is still written, with the blank
    // after Bearer kept.
    EXPECT_EQ(command->config, "header = \"Authorization: Bearer \"\n");
}

TEST(RequestCommand, BodyGoesIntoTheConfigAndTheContentTypeStays) {
    // Holds quotes and backslashes, the two characters that would break the quoting if they were
    // copied unchanged.
    const std::string body = R"({"email":"a@b.example","password":"hunter2 \"quoted\" \\ pass"})";
    auto command = build_request_command("POST", "https://api.example/api/v1/auth/login", std::string("tok"), body, 20);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->args,
              (Args{"-sS", "-X", "POST", "-m", "20", "-A", "Quillmarsh-Launcher/0.1.3", "-H",
                    "Accept: application/json", "-H", "Content-Type: application/json", "-D", "-", "-w",
                    "\n%{http_code}", "--globoff", "--config", "-", "https://api.example/api/v1/auth/login"}));
    auto lines = read_config(command->config);
    // One line for the token and one for the body, in that order.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>("header", "Authorization: Bearer tok")));
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>("data-raw", body)));
    for (const auto& arg : command->args) {
        // Command lines can be read by other processes on many systems, so neither password nor
        // token may appear in an argument.
        EXPECT_THAT(arg, ::testing::Not(::testing::HasSubstr("hunter2")));
        EXPECT_THAT(arg, ::testing::Not(::testing::HasSubstr("tok\"")));
        EXPECT_THAT(arg, ::testing::Not(::testing::HasSubstr("Bearer")));
    }
}

TEST(RequestCommand, BodyWithoutTokenAndEmptyBody) {
    auto command = build_request_command("POST", "https://api.example/x", std::nullopt, std::string(), 20);
    ASSERT_TRUE(command.has_value());
    // An empty body still counts as a body: it gets its data-raw line and its content type, unlike
    // std::nullopt.
    EXPECT_EQ(command->config, "data-raw = \"\"\n");
    EXPECT_THAT(command->args, ::testing::Contains("Content-Type: application/json"));
}

TEST(RequestCommand, EveryOtherByteSurvivesTheConfig) {
    std::string body;
    for (int c = 1; c < 256; ++c) {
        // Leaves out 0x1A, as the loop start leaves out 0, because those two bytes are refused.
        // The other 254 values must come back unchanged.
        if (c != 0x1a) body.push_back(static_cast<char>(c));
    }
    body += "\r\n\\\"@";
    auto command = build_request_command("POST", "https://api.example/x", std::nullopt, body, 20);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(body_of(command->config), body);
    // One line each: no raw line break inside a value.
    EXPECT_EQ(std::count(command->config.begin(), command->config.end(), '\n'), 1);
    EXPECT_EQ(std::count(command->config.begin(), command->config.end(), '\r'), 0);
}

TEST(RequestCommand, ZeroAndEndOfFileBytesCannotBeCarried) {
    const std::string error = "the request cannot be given to curl: it holds a zero byte or a 0x1A byte";
    // The length 3 keeps the zero byte, which would otherwise end the text after "a". The second
    // literal is split because "b" is a hex digit and would be read as part of the \x escape.
    for (std::string bad : {std::string("a\0b", 3), std::string("a\x1a" "b")}) {
        auto in_body = build_request_command("POST", "https://api.example/x", std::nullopt, bad, 20);
        ASSERT_FALSE(in_body.has_value());
        EXPECT_EQ(in_body.error(), error);
        auto in_token = build_request_command("GET", "https://api.example/x", bad, std::nullopt, 20);
        ASSERT_FALSE(in_token.has_value());
        EXPECT_EQ(in_token.error(), error);
        auto in_download = build_download_command("https://api.example/x", bad, "d", 20);
        ASSERT_FALSE(in_download.has_value());
        EXPECT_EQ(in_download.error(), error);
        // A token that is left out (plain http) cannot fail.
        EXPECT_TRUE(build_request_command("GET", "http://api.example/x", bad, std::nullopt, 20).has_value());
    }
    // The quoting function answers with nullopt alone; the message checked above comes from the
    // command builders.
    EXPECT_EQ(curl_config_quote(std::string("\0", 1)), std::nullopt);
    EXPECT_EQ(curl_config_quote("a\"b\\c\td"), "\"a\\\"b\\\\c\\td\"");
}

TEST(RequestCommand, LongBodyIsSplitIntoPiecesCurlAccepts) {
    std::string body;
    // Repeats seven characters. The quote, the backslash and the line feed each take two
    // characters once escaped, so a quoted piece is longer than the bytes it carries.
    for (int i = 0; i < 200000; ++i) body.push_back("{\"\\\n@x}"[i % 7]);
    // A run of '@' across a piece boundary: no piece after the first may begin with '@'.
    body.replace(32 * 1024 - 10, 40, std::string(40, '@'));
    // A run longer than a piece: that piece grows to the end of the run.
    body.replace(70000, 80000, std::string(80000, '@'));
    // Both replacements keep the body at 200000 bytes. The first covers offsets 32758 to 32797 and
    // so crosses 32768; the second covers 70000 to 149999.
    auto command = build_request_command("POST", "https://api.example/x", std::nullopt, body, 20);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(body_of(command->config), body);
    auto lines = read_config(command->config);
    ASSERT_GT(lines.size(), 2u);
    // Only the first piece is data-raw, because curl joins repeated data options with '&' but
    // appends json pieces without a separator.
    EXPECT_EQ(lines.front().first, "data-raw");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, "json");
        // curl reads a json value that begins with '@' as the name of a file to send, so such a
        // piece would be replaced by the file's content.
        EXPECT_FALSE(lines[i].second.starts_with('@')) << "piece " << i;
    }
    std::size_t pos = 0;
    while (pos < command->config.size()) {
        std::size_t end = command->config.find('\n', pos);
        // Measures the whole config line, with its name, quotes and escapes, not just the bytes of
        // the body.
        EXPECT_LT(end - pos, 100u * 1024u);
        pos = end + 1;
    }
}

TEST(RequestCommand, BodyThatBeginsWithAtIsSentAsIs) {
    auto command = build_request_command("POST", "https://api.example/x", std::nullopt, std::string("@/etc/passwd"), 20);
    ASSERT_TRUE(command.has_value());
    // data-raw gives '@' no special meaning, so the text is sent and no file is read.
    EXPECT_EQ(command->config, "data-raw = \"@/etc/passwd\"\n");
}

TEST(DownloadCommand, KeepsItsArgumentsInOrder) {
    auto plain = build_download_command("https://cdn.example/a.zip", std::nullopt, "/tmp/x/a.zip.part", 1800);
    ASSERT_TRUE(plain.has_value());
    // Unlike a request, a download follows redirects with -L and writes the body to a file with
    // -o. Standard output then holds the status alone, so the write-out text needs no line feed in
    // front.
    EXPECT_EQ(plain->args, (Args{"-sS", "-L", "-m", "1800", "-A", "Quillmarsh-Launcher/0.1.3", "-o", "/tmp/x/a.zip.part",
                                 "-w", "%{http_code}", "--globoff", "https://cdn.example/a.zip"}));
    EXPECT_EQ(plain->config, "");

    auto with_token = build_download_command("https://cdn.example/a.zip", std::string("dl-token"), "d", 600);
    ASSERT_TRUE(with_token.has_value());
    EXPECT_EQ(with_token->args, (Args{"-sS", "-L", "-m", "600", "-A", "Quillmarsh-Launcher/0.1.3", "-o", "d", "-w",
                                      "%{http_code}", "--globoff", "--config", "-", "https://cdn.example/a.zip"}));
    EXPECT_EQ(with_token->config, "header = \"Authorization: Bearer dl-token\"\n");
}

TEST(TokenOverPlainHttp, IsLeftOutUnlessTheHostIsLoopback) {
    auto request = build_request_command("GET", "http://api.example/x", std::string("tok"), std::nullopt, 20);
    ASSERT_TRUE(request.has_value());
    // The token is dropped without an error and the request is still built. As nothing else needs
    // the config, --config goes too.
    EXPECT_EQ(request->config, "");
    EXPECT_EQ(request->args.back(), "http://api.example/x");
    EXPECT_THAT(request->args, ::testing::Not(::testing::Contains("--config")));

    auto download = build_download_command("http://cdn.example/a.zip", std::string("tok"), "d", 600);
    ASSERT_TRUE(download.has_value());
    EXPECT_EQ(download->config, "");

    auto loopback = build_request_command("GET", "http://127.0.0.1:8080/x", std::string("tok"), std::nullopt, 20);
    ASSERT_TRUE(loopback.has_value());
    EXPECT_EQ(loopback->config, "header = \"Authorization: Bearer tok\"\n");
}

TEST(TokenOverPlainHttp, LoopbackAndSchemeRules) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example/x", true},
        {"HTTPS://api.example/x", true},
        {"http://api.example/x", false},
        {"http://127.0.0.1/x", true},
        {"http://127.255.3.4:99/x", true},
        {"HTTP://127.0.0.1/x", true},
        {"http://localhost:3000", true},
        {"http://LocalHost/x", true},
        {"http://[::1]:8080/x", true},
        {"http://[::2]/x", false},
        {"http://128.0.0.1/x", false},
        {"http://127.0.0.256/x", false},
        {"http://127.0.0/x", false},
        {"http://127.0.0.1.example/x", false},
        {"http://localhost.example/x", false},
        {"http://127.0.0.1@evil.example/x", false},
        {"http://user:pw@127.0.0.1/x", true},
        {"http://evil.example/?to=127.0.0.1", false},
        {"http://evil.example#@127.0.0.1", false},
        {"ftp://127.0.0.1/x", false},
        {"127.0.0.1/x", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(may_send_token(c.url), c.allowed) << c.url;
}

TEST(UrlHost, IsTheAuthorityWithoutUserPortAndBrackets) {
    // The host part ends at the first '/', '?' or '#'; user and port are then taken off it.
    EXPECT_EQ(url_host("https://a.example:443/p?q#f"), "a.example");
    EXPECT_EQ(url_host("http://u:p@h/"), "h");
    // The colons inside the brackets belong to the address; only the one after ']' starts a port.
    EXPECT_EQ(url_host("http://[::1]:80"), "::1");
    // The '?' comes before the '/', so it is what ends the host here.
    EXPECT_EQ(url_host("http://h?x=/y"), "h");
    EXPECT_EQ(url_host("no-scheme"), "");
}

}  // namespace
}  // namespace quillmarsh
