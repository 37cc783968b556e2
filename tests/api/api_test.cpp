/*
 * Tests how API addresses are built, how an ApiError becomes a sentence for the user, and how
 * requests and answers are handled. The URL and error text tests call the functions directly,
 * mostly with tables of cases. The ApiRequest tests send requests with curl, largely to a local
 * service whose /_test/answer address replies with the status, header and body named in the query.
 * Error sentences depend on the global UI_GERMAN, so tests that compare them first create a
 * Language object.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lang/lang.hpp"
#include "server/api.hpp"
#include "service_access.hpp"

namespace quillmarsh {
namespace {

using json = nlohmann::json;
using test::service_url;
using test::url_encode;

// Sets the interface language for one test and puts it back.
class Language {
public:
    // The old value is read before the new one is stored, so the destructor can restore it. That
    // also happens when an ASSERT leaves the test early, which keeps the language from leaking
    // into later tests.
    explicit Language(bool german) : saved_(UI_GERMAN.load()) { UI_GERMAN.store(german); }
    ~Language() { UI_GERMAN.store(saved_); }

private:
    bool saved_;
};

// The order is code, message, details, status. A null details value stands for an answer without a
// readable body.
ApiError answer(std::string code, std::string message, json details, std::uint16_t status) {
    return ApiError::ErrorAnswer{std::move(code), std::move(message), std::move(details), status};
}

ApiError transport(std::string text) { return ApiError::Transport{std::move(text)}; }

TEST(ApiUrl, IsOriginThenApiPrefixThenPath) {
    EXPECT_EQ(API_ORIGIN, QM_API_ORIGIN);
    EXPECT_TRUE(API_ORIGIN.starts_with("https://") || API_ORIGIN.starts_with("http://"));
    // api_url joins its parts without looking for a double slash, so an origin ending in "/" would
    // give "//api/v1".
    EXPECT_FALSE(API_ORIGIN.ends_with('/'));
    const std::string origin(API_ORIGIN);
    EXPECT_EQ(api_url("/auth/login"), origin + "/api/v1/auth/login");
    // The query string passes through unchanged; api_url does no encoding of its own.
    EXPECT_EQ(api_url("/extras?app=morvia&lang=de"), origin + "/api/v1/extras?app=morvia&lang=de");
    // An empty path leaves no slash at the end.
    EXPECT_EQ(api_url(""), origin + "/api/v1");
    EXPECT_EQ(REQUEST_TIMEOUT_SECS, 20u);
}

TEST(AbsoluteUrl, KeepsHttpLinksAndPrefixesTheRest) {
    const std::string origin(API_ORIGIN);
    struct Case {
        const char* link;
        std::string url;
    };
    const Case cases[] = {
        {"https://cdn.example/a.zip", "https://cdn.example/a.zip"},
        {"http://cdn.example/a.zip", "http://cdn.example/a.zip"},
        {"/downloads/morvia-1.2.zip", origin + "/downloads/morvia-1.2.zip"},
        {"downloads/x", origin + "downloads/x"},
        {"HTTPS://cdn.example/a.zip", origin + "HTTPS://cdn.example/a.zip"},
        {"Http://cdn.example/a.zip", origin + "Http://cdn.example/a.zip"},
        {"https:/one-slash", origin + "https:/one-slash"},
        {"", origin},
    };
    for (const Case& c : cases) EXPECT_EQ(absolute_url(c.link), c.url) << c.link;
}

// Pins how a sentence is chosen. Curl's texts for an unresolved host or a refused connection give
// the hint about the internet connection, and other transport texts are quoted in brackets. For an
// answer, a known code wins over the service's message, an unknown code shows that message, and
// without a message the status is shown.
TEST(ApiErrorText, EveryRowInEnglish) {
    Language english(false);
    struct Case {
        const char* name;
        ApiError error;
        std::string text;
    };
    // The rate_limited rows fix how wait_seconds is read. It has to be a whole number above zero,
    // signed or unsigned; 0, -3, 1.5, "30" or a details value that is not an object give the
    // sentence without a time. Longer waits are rounded up to minutes, so 61 and 90 both become 2
    // minutes, and 1 uses the singular.
    const Case cases[] = {
        {"unresolved_host", transport("curl: (6) Could not resolve host: account.quillmarsh.com"),
         "The server could not be reached. Check your internet connection."},
        {"refused", transport("curl: (7) Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server"),
         "The server could not be reached. Check your internet connection."},
        {"case_matters", transport("Could not Resolve Host: x"), "The server could not be reached (Could not Resolve Host: x)."},
        {"time_out", transport("curl: (28) Operation timed out after 20002 milliseconds with 0 bytes received"),
         "The server could not be reached (curl: (28) Operation timed out after 20002 milliseconds with 0 bytes "
         "received)."},
        {"unreadable", unreadable_answer("missing field `id`"),
         "The server could not be reached (the answer of the server cannot be read: missing field `id`)."},
        {"email_taken", answer("email_taken", "Taken.", nullptr, 409),
         "There is an account with this e-mail address already."},
        {"rate_limited_wait", answer("rate_limited", "", {{"wait_seconds", 90}}, 429), "Too many tries. Try again in 2 minutes."},
        {"rate_limited_unsigned", answer("rate_limited", "", {{"wait_seconds", 61u}}, 429),
         "Too many tries. Try again in 2 minutes."},
        {"rate_limited_one_second", answer("rate_limited", "m", {{"wait_seconds", 1}}, 429),
         "Too many tries. Try again in 1 second."},
        {"rate_limited_zero", answer("rate_limited", "", {{"wait_seconds", 0}}, 429), "Too many tries. Wait a few minutes."},
        {"rate_limited_fraction", answer("rate_limited", "", {{"wait_seconds", 1.5}}, 429),
         "Too many tries. Wait a few minutes."},
        {"rate_limited_negative", answer("rate_limited", "", {{"wait_seconds", -3}}, 429),
         "Too many tries. Wait a few minutes."},
        {"rate_limited_text", answer("rate_limited", "", {{"wait_seconds", "30"}}, 429),
         "Too many tries. Wait a few minutes."},
        {"rate_limited_no_details", answer("rate_limited", "Slow down.", nullptr, 429), "Too many tries. Wait a few minutes."},
        {"rate_limited_array", answer("rate_limited", "", json::array({90}), 429), "Too many tries. Wait a few minutes."},
        {"weak_password", answer("weak_password", "", nullptr, 400),
         "The password is too weak (at least 10 characters, not a common one)."},
        {"email_not_verified", answer("email_not_verified", "", nullptr, 403),
         "The e-mail address is not confirmed yet: open the link in the mail we sent."},
        {"invalid_credentials", answer("invalid_credentials", "Nope.", nullptr, 401), "E-mail address or password is wrong."},
        {"code_case_matters", answer("Invalid_Credentials", "Service words.", nullptr, 401), "Service words."},
        {"other_with_message", answer("boom", "Something broke.", nullptr, 500), "Something broke."},
        {"other_without_message", answer("boom", "", nullptr, 500), "The server answered with an error (500)."},
        {"empty_code", answer("", "", json::object(), 400), "The server answered with an error (400)."},
    };
    for (const Case& c : cases) EXPECT_EQ(api_error_text(c.error), c.text) << c.name;
}

// Covers the other language with one row per kind of sentence. Text from curl or from the service
// is inserted as it came, since the program has no translation for it.
TEST(ApiErrorText, TranslatedRowsInGermanAndServiceWordsUnchanged) {
    Language german(true);
    EXPECT_EQ(api_error_text(answer("rate_limited", "", {{"wait_seconds", 45}}, 429)),
              "Zu viele Versuche. Versuche es in 45 Sekunden erneut.");
    EXPECT_EQ(api_error_text(answer("invalid_credentials", "", nullptr, 401)), "E-Mail-Adresse oder Passwort ist falsch.");
    // The sentence around the curl text is translated, the text in brackets is not.
    EXPECT_EQ(api_error_text(transport("curl: (28) timed out")), "Der Server ist nicht erreichbar (curl: (28) timed out).");
    EXPECT_EQ(api_error_text(answer("boom", "Service words.", nullptr, 500)), "Service words.");
    // The sentence with the bare status is expected in English under both settings.
    EXPECT_EQ(api_error_text(answer("boom", "", nullptr, 500)), "The server answered with an error (500).");
}

TEST(UnreadableAnswer, IsATransportError) {
    ApiError error = unreadable_answer("expected a text");
    // transport() gives a null pointer for the other kind of error, so the ASSERT has to stop the
    // test before the pointer is used.
    ASSERT_NE(error.transport(), nullptr);
    EXPECT_EQ(error.transport()->text, "the answer of the server cannot be read: expected a text");
}

// api_request's rules through the real curl against the local service.
ApiResult call(const std::string& query, const std::optional<json>& body = std::nullopt,
               const std::string& method = "GET") {
    // Takes a complete address, which lets the test reach the local service instead of API_ORIGIN.
    // The nullopt in third place is the token, so these requests are sent without one.
    return api_request_to_url(method, service_url("/_test/answer?" + query), std::nullopt, body);
}

// Starts with "&" because it follows the status parameter. The encoding keeps characters such as
// "&", "#" or spaces in the body from being read as part of the query.
std::string body_param(const std::string& body) { return "&body=" + url_encode(body); }
std::string retry_param(const std::string& value) { return "&header=" + url_encode("Retry-After: " + value); }

// The statuses used here, from 200 to 299, count as success whatever the body holds. A body that
// is empty or is not exactly one JSON value gives null rather than an error, so a caller that
// needs data has to check for null itself. A byte order mark makes the body unreadable, while
// white space around the value does not.
TEST(ApiRequest, SuccessfulAnswers) {
    struct Case {
        const char* name;
        std::string query;
        json value;
    };
    const Case cases[] = {
        {"empty", "status=200", nullptr},
        {"no_content", "status=204", nullptr},
        {"not_json", "status=200" + body_param("not json"), nullptr},
        {"two_values", "status=200" + body_param("{} {}"), nullptr},
        {"byte_order_mark", "status=200" + body_param("\xEF\xBB\xBF{}"), nullptr},
        {"object", "status=200" + body_param("{\"b\":1,\"a\":[true,null,-2,1.5]}"),
         {{"a", {true, nullptr, -2, 1.5}}, {"b", 1}}},
        {"surrounding_white_space", "status=201" + body_param(" \r\n[1]\n\t"), json::array({1})},
        {"last_duplicate_wins", "status=299" + body_param("{\"a\":1,\"a\":2}"), {{"a", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = call(c.query);
        // The error text is printed if the request fails, and the trace above names the row. An
        // ASSERT ends the whole test, so later rows are not run after such a failure.
        ASSERT_TRUE(result.has_value()) << api_error_text(result.error());
        EXPECT_EQ(*result, c.value);
    }
}

// Pins how an error body is taken apart. The code falls back to "error" and the message to empty
// text when the body is not an object or the field is missing or not a string, but a code that is
// present and empty stays empty. The details keep the whole parsed body, or null if it cannot be
// read.
TEST(ApiRequest, ErrorAnswers) {
    struct Case {
        const char* name;
        std::string query;
        ApiError::ErrorAnswer expected;
        std::string text;
    };
    // Retry-After is written into the details as wait_seconds, replacing a value from the service,
    // but only when the body is an object; array and empty bodies stay as they are. In the first
    // row the header 90 becomes wait_seconds 90, which api_error_text turns into 2 minutes.
    const Case cases[] = {
        {"rate_limited_with_retry_after", "status=429" + retry_param("90") + body_param("{\"error\":\"rate_limited\"}"),
         {"rate_limited", "", {{"error", "rate_limited"}, {"wait_seconds", 90}}, 429},
         "Too many tries. Try again in 2 minutes."},
        {"retry_after_replaces_service_value",
         "status=429" + retry_param("60") + body_param("{\"error\":\"rate_limited\",\"wait_seconds\":5}"),
         {"rate_limited", "", {{"error", "rate_limited"}, {"wait_seconds", 60}}, 429},
         "Too many tries. Try again in 1 minute."},
        {"retry_after_zero", "status=429" + retry_param("0") + body_param("{\"error\":\"rate_limited\"}"),
         {"rate_limited", "", {{"error", "rate_limited"}, {"wait_seconds", 0}}, 429},
         "Too many tries. Wait a few minutes."},
        {"no_retry_after", "status=429" + body_param("{\"error\":\"rate_limited\"}"),
         {"rate_limited", "", {{"error", "rate_limited"}}, 429}, "Too many tries. Wait a few minutes."},
        {"service_wait_seconds", "status=429" + body_param("{\"error\":\"rate_limited\",\"wait_seconds\":30}"),
         {"rate_limited", "", {{"error", "rate_limited"}, {"wait_seconds", 30}}, 429},
         "Too many tries. Try again in 30 seconds."},
        {"array_body", "status=429" + retry_param("90") + body_param("[\"rate_limited\"]"),
         {"error", "", json::array({"rate_limited"}), 429}, "The server answered with an error (429)."},
        {"empty_body", "status=429" + retry_param("90"), {"error", "", nullptr, 429},
         "The server answered with an error (429)."},
        {"message_kept", "status=500" + body_param("{\"error\":\"boom\",\"message\":\"It broke.\"}"),
         {"boom", "It broke.", {{"error", "boom"}, {"message", "It broke."}}, 500}, "It broke."},
        {"no_message", "status=500" + body_param("{\"error\":\"boom\"}"), {"boom", "", {{"error", "boom"}}, 500},
         "The server answered with an error (500)."},
        {"empty_code", "status=400" + body_param("{\"error\":\"\"}"), {"", "", {{"error", ""}}, 400},
         "The server answered with an error (400)."},
        {"non_text_fields", "status=422" + body_param("{\"error\":7,\"message\":[]}"),
         {"error", "", {{"error", 7}, {"message", json::array()}}, 422}, "The server answered with an error (422)."},
        {"not_json", "status=502" + body_param("<html>"), {"error", "", nullptr, 502},
         "The server answered with an error (502)."},
    };
    // The expected sentences are English, so the setting must be in place before api_error_text
    // runs in the loop.
    Language english(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = call(c.query);
        ASSERT_FALSE(result.has_value());
        const auto* error = result.error().error_answer();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(*error, c.expected) << error->details.dump();
        // Runs the parsed error through the text function too, so a change in the details that
        // would alter the user's sentence shows up here.
        EXPECT_EQ(api_error_text(result.error()), c.text);
    }
}

// The redirect points to an address that would answer normally. Seeing status 302 therefore proves
// that the request did not follow it.
TEST(ApiRequest, RedirectIsAnErrorAnswer) {
    auto result = api_request_to_url("GET", service_url("/_test/redirect?to=/_test/answer"), std::nullopt, std::nullopt);
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().error_answer(), nullptr);
    EXPECT_EQ(result.error().error_answer()->status, 302);
}

// The code has to come from the service's own answer; the fallback for an unreadable body would be
// "error" instead of "not_found".
TEST(ApiRequest, UnknownEndpointGivesTheServiceCode) {
    auto result = api_request_to_url("GET", service_url("/api/v1/nothing"), std::nullopt, std::nullopt);
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().error_answer(), nullptr);
    EXPECT_EQ(result.error().error_answer()->code, "not_found");
    EXPECT_EQ(result.error().error_answer()->status, 404);
}

TEST(ApiRequest, BodyGoesOutCompactWithSortedKeys) {
    // The keys are deliberately out of order at both levels, and the text holds a line break,
    // quotes and a backslash, so sorting and escaping are both put to the test.
    json body = {{"zeta", "x\ny \"q\" \\"}, {"alpha", {{"b", 1}, {"a", json::array({1.5, -2, nullptr})}}}, {"mid", true}};
    std::string token = "tok-9";
    auto result = api_request_to_url("POST", service_url("/_test/echo"), token, body);
    ASSERT_TRUE(result.has_value()) << api_error_text(result.error());
    // The echo address returns the received body as hex, which allows a comparison of the exact
    // bytes. Comparing parsed JSON would hide differences in spacing and key order.
    std::string hex = (*result)["body_hex"].get<std::string>();
    std::string sent;
    // Each pair of digits becomes one byte: "7b" is read in base 16 as 123, the character "{". The
    // condition i + 1 < hex.size() keeps a single digit at the end from being read as a pair.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) sent.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // In the raw string, \n is a backslash and a letter, as the JSON escape must appear in the
    // sent body.
    EXPECT_EQ(sent, R"({"alpha":{"a":[1.5,-2,null],"b":1},"mid":true,"zeta":"x\ny \"q\" \\"})");
    // The echo gives a list of values per header name, hence the index. The token is passed bare,
    // and the request adds "Bearer ".
    EXPECT_EQ((*result)["headers"]["authorization"][0], "Bearer tok-9");
    EXPECT_EQ((*result)["method"], "POST");
}

TEST(ApiRequest, NoConnectionIsATransportError) {
    Language english(false);
    // The two addresses fail in different ways: names under .invalid are reserved and do not
    // resolve, and port 1 on the local machine is expected to refuse the connection. Both have to
    // end in the same sentence.
    for (const char* url : {"http://no-such-host.invalid/api/v1/legal", "http://127.0.0.1:1/api/v1/legal"}) {
        SCOPED_TRACE(url);
        auto result = api_request_to_url("GET", url, std::nullopt, std::nullopt);
        ASSERT_FALSE(result.has_value());
        ASSERT_NE(result.error().transport(), nullptr);
        // Prints curl's own text on failure, because the choice of sentence depends on its
        // wording.
        EXPECT_EQ(api_error_text(result.error()), "The server could not be reached. Check your internet connection.")
            << result.error().transport()->text;
    }
}

}  // namespace
}  // namespace quillmarsh
