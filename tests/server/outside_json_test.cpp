// Every reader of JSON from outside goes through the one strict entry: no byte-order mark, no raw
// zero byte, at most 256 levels; each keeps its own outcome for a text that is not JSON.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "doc_signer.hpp"
#include "main/control.hpp"
#include "main/settings.hpp"
#include "platform/fs.hpp"
#include "server/api.hpp"
#include "server/session.hpp"
#include "server/trust.hpp"
#include "support/test_support.hpp"
#include "text/strict_json.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {
namespace {

using json = nlohmann::json;

// A fixed clock in Unix seconds. The documents below are issued at NOW - 10 and expire at NOW +
// 100, so with this time passed in they are current whenever the test runs.
constexpr std::int64_t NOW = 1800000000;
const std::string READ = "read";
const std::string NOT_JSON = "not JSON";

// Builds balanced nested arrays: nest(3) is "[[[]]]", three levels deep.
std::string nest(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Describes one reader as a pair of functions, so that the same list of good and bad texts can be
// run against all of them. The first builds a text the reader accepts, the second feeds it a text
// and reduces the result to a comparable string.
struct Reader {
    const char* name;
    // The reader's valid text with `filler` as a value inside `slot_depth` containers.
    std::size_t slot_depth;
    // The filler must itself be a JSON value. Its levels add to slot_depth: a slot inside one
    // object with nest(255) makes 256 levels in total.
    std::function<std::string(const std::string& filler)> text;
    // READ, NOT_JSON, or any other outcome.
    std::function<std::string(const std::string& text)> outcome;
};

class OutsideJson : public ::testing::Test {
protected:
    void SetUp() override { env.set("APPDATA", dir.file("roaming")); }

    // The lambdas that capture this use the fixture's signer, so the returned readers must not
    // outlive the test.
    std::vector<Reader> readers() const {
        const std::string members = "\"seq\":1,\"issued\":" + std::to_string(NOW - 10) +
                                    ",\"expires\":" + std::to_string(NOW + 100);
        return {
            {"strict_entry", 0, [](const std::string& f) { return f; },
             [](const std::string& t) { return parse_json_strict(t) ? READ : NOT_JSON; }},
            {"api_answer", 0, [](const std::string& f) { return f; },
             [](const std::string& t) {
                 // The text travels through the service as a canned answer, so this covers the
                 // HTTP path as well as the parsing.
                 auto result = api_request_to_url(
                     "GET", test::service_url("/_test/answer?body=" + test::url_encode(t)), std::nullopt,
                     std::nullopt);
                 if (!result) return api_error_text(result.error());
                 // A successful request whose body is not JSON yields null instead of an error, so
                 // null is what marks the refusal here.
                 return result->is_null() ? NOT_JSON : READ;
             }},
            {"signed_payload", 1, [members](const std::string& f) { return "{" + members + ",\"x\":" + f + "}"; },
             [this](const std::string& t) {
                 // The payload is signed as exact text, since a refused text could not be passed
                 // through a json value first. The envelope around it is valid JSON, so a
                 // BAD_FORMAT result comes from the payload inside.
                 std::vector<std::string> keys{signer.root_public_key()};
                 auto payload = verify_document(json::parse(signer.document_text(t)), TrustContext{keys, {}, NOW}, 0);
                 if (payload) return READ;
                 return payload.error().code == verification_code::BAD_FORMAT ? NOT_JSON : payload.error().code;
             }},
            {"signed_fetch_body", 1,
             [this, members](const std::string& f) {
                 // Here the filler sits in the envelope, outside the signed payload. Dropping the
                 // closing brace and appending a member keeps the signature intact, so the valid
                 // cases still verify and the refusals come from parsing the answer body.
                 std::string envelope = signer.document(json::parse("{" + members + "}"));
                 envelope.pop_back();
                 return envelope + ",\"x\":" + f + "}";
             },
             [this](const std::string& t) {
                 // No cached copy may stand in for a refused answer.
                 (void)platform::remove_file(trust_file_path());
                 auto result = fetch_signed_document_at(signer.target(), "apps", test::DocSigner::answer_path(t),
                                                        std::nullopt, NOW);
                 if (result) return READ;
                 const auto* transport = result.error().transport();
                 if (!transport) return api_error_text(result.error());
                 // Another transport text is returned as it is, so an unrelated failure, such as
                 // no connection, shows up as a mismatch and is not taken for a refusal.
                 return transport->text == "the answer of the server is not JSON" ? NOT_JSON : transport->text;
             }},
            {"trust_file", 1, [](const std::string& f) { return "{\"seq\":{\"a\":1},\"x\":" + f + "}"; },
             [](const std::string& t) { return trust_from_text(t) ? READ : NOT_JSON; }},
            {"session_text", 1,
             [](const std::string& f) {
                 return "{\"refresh_token\":\"r\",\"account\":{},\"last_online\":1,\"x\":" + f + "}";
             },
             [](const std::string& t) { return stored_from_text(t) ? READ : NOT_JSON; }},
            {"settings_file", 1, [](const std::string& f) { return "{\"language\":\"de\",\"x\":" + f + "}"; },
             [](const std::string& t) { return parse_settings(t) ? READ : NOT_JSON; }},
            {"control_start", 1, [](const std::string& f) { return "{\"app\":\"\",\"x\":" + f + "}"; },
             [](const std::string& t) {
                 // The request names no known program on purpose: getting as far as the
                 // unknown-program error proves that the JSON was read, without starting anything.
                 // Other errors count as a refusal of the text.
                 std::string reply = handle_control_request("start " + t);
                 if (reply == "error: unknown program \"\"") return READ;
                 return reply.starts_with("error: ") ? NOT_JSON : reply;
             }},
        };
    }

    test::TempDir dir;
    test::EnvGuard env;
    test::DocSigner signer;
};

// Runs each reader through the same table, so a reader that parses by another route shows up as a
// difference in one of the rows.
TEST_F(OutsideJson, EveryReaderRefusesTheSameTexts) {
    using namespace std::string_literals;
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const std::string valid = reader.text("[]");
        struct Case {
            const char* name;
            std::string text;
            // A reference, so the table must name the READ and NOT_JSON constants and not a
            // temporary string.
            const std::string& outcome;
        };
        // The s suffix keeps the zero bytes: a plain literal would be cut at the first one. The
        // junk row checks that parsing does not quietly stop at the zero byte. The last two rows
        // sit on either side of the limit: with slot_depth 1 they nest 255 and 256 arrays inside
        // one object, giving 256 and 257 levels.
        const Case cases[] = {
            {"valid", valid, READ},
            {"white_space_around", " \r\n\t" + valid + "\n ", READ},
            {"not_json", "x", NOT_JSON},
            {"zero_byte_after", valid + "\0"s, NOT_JSON},
            {"zero_byte_then_junk", valid + "\0junk"s, NOT_JSON},
            {"zero_byte_before", "\0"s + valid, NOT_JSON},
            {"byte_order_mark", "\xEF\xBB\xBF" + valid, NOT_JSON},
            {"depth_256", reader.text(nest(MAX_JSON_DEPTH - reader.slot_depth)), READ},
            {"depth_257", reader.text(nest(MAX_JSON_DEPTH + 1 - reader.slot_depth)), NOT_JSON},
        };
        for (const Case& c : cases) EXPECT_EQ(reader.outcome(c.text), c.outcome) << c.name;
    }
}

TEST(StrictJson, ReasonsAndDuplicateRule) {
    using namespace std::string_literals;
    EXPECT_EQ(parse_json_strict("\xEF\xBB\xBF{}").error(), "byte-order mark before the JSON text");
    EXPECT_EQ(parse_json_strict("{}\0"s).error(), "zero byte in the JSON text");
    EXPECT_EQ(parse_json_strict(nest(257)).error(), "nesting deeper than 256 levels");
    // The 300 arrays are left open, so the text is broken as well as too deep, and the depth must
    // be the reason reported. The closed containers before them check that the count also copes
    // with levels that end.
    EXPECT_EQ(parse_json_strict("{\"a\":[{}],\"b\":" + std::string(300, '[')).error(), "nesting deeper than 256 levels");
    EXPECT_FALSE(parse_json_strict("{} {}"));
    EXPECT_FALSE(parse_json_strict(""));

    // Without a rule a repeated key is allowed and the later value replaces the earlier one.
    auto last_wins = parse_json_strict(R"({"a":1,"a":2})");
    ASSERT_TRUE(last_wins);
    EXPECT_EQ(*last_wins, json({{"a", 2}}));
    // The rule gets the path of the object holding the repeated key, and returning true refuses
    // it. This one matches "k" directly inside element 1 of the outer array.
    auto rule = [](const JsonPath& path, const std::string& key) {
        return path.size() == 1 && path_is_index(path[0], 1) && key == "k";
    };
    // Both objects repeat a key, but "k" is in element 0 and "j" is not the named key, so neither
    // meets the rule. In the next text "k" repeats in element 1 and is refused.
    EXPECT_TRUE(parse_json_strict(R"([{"k":1,"k":2},{"j":1,"j":2}])", rule));
    EXPECT_EQ(parse_json_strict(R"([{"k":1,"k":2},{"k":1,"k":2}])", rule).error(), "duplicate field `k`");
}

// A worker thread's stack is small (smaller still on Windows); the library's copy and dump
// recurse, so a deep answer must be refused before anything copies it.
TEST(OutsideJsonDeep, DeeplyNestedAnswerOnAWorkerThreadIsNotJson) {
    // Empty until the worker fills it, so the check below can tell a request that produced no
    // result from one that returned an error.
    std::optional<ApiResult> result;
    std::thread worker([&] {
        result.emplace(api_request_to_url("GET", test::service_url("/_test/answer?nested=100000"), std::nullopt,
                                          std::nullopt));
    });
    // The join must come before result is read, since the worker writes it without a lock.
    worker.join();
    ASSERT_TRUE(result && result->has_value()) << (result ? api_error_text(result->error()) : "");
    // The request itself succeeds; 100000 levels are far past the limit of 256, so the body is
    // reported as null like other text that is not JSON.
    EXPECT_TRUE((*result)->is_null());
}

}  // namespace
}  // namespace quillmarsh
