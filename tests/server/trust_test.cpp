/*
 * Checks which signed documents are accepted, when a cached copy stands in for a refused or
 * unreachable one, and the exact text of trust.json. Most tests sign a document, have the signer's
 * local server hand it back, and fetch it at a chosen time, so validity does not depend on the
 * real clock. An accepted document records its sequence number, its withdrawn keys and its own
 * text in trust.json, and later fetches are judged by that file. The TrustText tests at the end
 * call the reader and writer directly.
 */
#include "server/trust.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "doc_signer.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// A fixed time in seconds, which the tests pass in as the present.
constexpr std::int64_t NOW = 1800000000;
constexpr std::int64_t DAY = 86400;

// Each test gets its own data folder, so the trust file starts out missing and sequence numbers do
// not carry over.
class TrustTest : public ::testing::Test {
protected:
    void SetUp() override { env.set("APPDATA", dir.file("roaming")); }

    std::string file() const { return dir.file("roaming/Quillmarsh/trust.json"); }

    // The answer's body and status are packed into the request path, so each call decides for
    // itself what the server sends back.
    ApiResult fetch(const std::string& kind, const std::string& body, std::int64_t now = NOW, int status = 200) {
        return fetch_signed_document_at(signer.target(), kind, test::DocSigner::answer_path(body, status),
                                        std::nullopt, now);
    }
    // Nothing answers at this target, so a result can come only from the cached copy. The path
    // therefore does not matter, and "/apps" serves for the other kinds too.
    ApiResult fetch_offline(const std::string& kind, std::int64_t now = NOW) {
        return fetch_signed_document_at(signer.offline_target(), kind, "/apps", std::nullopt, now);
    }
    // Gives a placeholder for a success or an HTTP error answer, so that a wrong outcome fails the
    // comparison instead of dereferencing null.
    static std::string transport_text(const ApiResult& result) {
        if (result || !result.error().transport()) return "<no transport error>";
        return result.error().transport()->text;
    }

    test::TempDir dir;
    test::EnvGuard env;
    test::DocSigner signer;
};

TEST_F(TrustTest, FirstAcceptedDocumentCreatesTheFile) {
    // Not even the folder exists yet, so the first save has to create it.
    ASSERT_FALSE(platform::path_exists(dir.file("roaming")));
    std::string body = signer.document(5, NOW - 10, NOW + DAY, {{"apps", json::array()}});
    auto result = fetch("apps", body);
    ASSERT_TRUE(result.has_value()) << transport_text(result);
    EXPECT_EQ((*result)["seq"], 5);
    Trust trust = load_trust_cache();
    EXPECT_EQ(trust.seq, (std::map<std::string, std::int64_t>{{"apps", 5}}));
    // The body is cached byte for byte, not as parsed JSON: the signature covers this text and can
    // be checked again later.
    EXPECT_EQ(trust.cache["apps"], (CachedDoc{body, NOW - 10, NOW + DAY}));
}

TEST_F(TrustTest, BrokenFileCountsAsEmptyAndIsRewritten) {
    // The second text is valid JSON, but its cache entry has no "expires". That spoils the whole
    // file, so the sequence number 50 for apps is lost with it.
    for (const char* broken : {"not json at all", R"({"seq":{"apps":50},"cache":{"apps":{"text":"x","issued":1}}})"}) {
        SCOPED_TRACE(broken);
        test::write_text(file(), broken);
        std::string body = signer.document(1, NOW, NOW + DAY);
        ASSERT_TRUE(fetch("control", body).has_value());
        // The rewritten file holds only the new control document and nothing of the broken
        // content.
        EXPECT_EQ(test::read_text(file()), trust_to_text(Trust{{{"control", 1}}, {}, {{"control", {body, NOW, NOW + DAY}}}}));
    }
}

TEST_F(TrustTest, EqualSeqIsAcceptedLowerFallsBackToTheCachedCopy) {
    std::string first = signer.document(10, NOW - 100, NOW + DAY, {{"n", "first"}});
    ASSERT_TRUE(fetch("apps", first).has_value());
    // The same number with other content is accepted and takes the place of the cached copy; only
    // a number below 10 is refused.
    std::string same = signer.document(10, NOW - 50, NOW + DAY, {{"n", "same"}});
    auto equal = fetch("apps", same);
    ASSERT_TRUE(equal.has_value()) << transport_text(equal);
    EXPECT_EQ((*equal)["n"], "same");

    std::string before = test::read_text(file());
    auto lower = fetch("apps", signer.document(9, NOW, NOW + DAY, {{"n", "lower"}}));
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ((*lower)["n"], "same");  // the last good copy stands in
    // A refused document must leave the file as it was, byte for byte.
    EXPECT_EQ(test::read_text(file()), before);

    // Without a cached copy the refusal itself comes back.
    Trust no_cache = load_trust_cache();
    // Drops the copies but keeps the number 10, so 9 is still refused and nothing can stand in.
    no_cache.cache.clear();
    save_trust_cache(no_cache);
    EXPECT_EQ(transport_text(fetch("apps", signer.document(9, NOW, NOW + DAY))),
              "the server delivered older data than before");
}

TEST_F(TrustTest, CachedCopyLastsThirtyDaysFromIssued) {
    // At NOW the copy's age is exactly the limit, which still counts; one second later it is too
    // old. The document expires a day after NOW, so the age alone decides. It is fetched at its
    // own issue time, when its age is 0.
    const std::int64_t issued = NOW - MAX_CACHE_AGE_SECS;
    ASSERT_TRUE(fetch("apps", signer.document(3, issued, NOW + DAY, {{"n", 1}}), issued).has_value());
    auto at_limit = fetch_offline("apps", NOW);
    ASSERT_TRUE(at_limit.has_value()) << transport_text(at_limit);
    EXPECT_EQ((*at_limit)["n"], 1);
    auto past = fetch_offline("apps", NOW + 1);
    ASSERT_FALSE(past.has_value());
    // When the copy is too old, the connection error comes back, recognised by the address in it.
    EXPECT_THAT(transport_text(past), HasSubstr("127.0.0.1"));
}

TEST_F(TrustTest, ExpiredCachedCopyWithinThirtyDaysStandsIn) {
    // Fetched ten seconds before it expires. At NOW it has been expired for a day but was issued
    // only two days ago, and for a cached copy the age counts, not the expiry.
    ASSERT_TRUE(fetch("messages", signer.document(4, NOW - 2 * DAY, NOW - DAY), NOW - DAY - 10).has_value());
    auto result = fetch_offline("messages", NOW);
    ASSERT_TRUE(result.has_value()) << transport_text(result);
    EXPECT_EQ((*result)["seq"], 4);
}

// The document was issued 40 days ago, and the stored numbers are changed to claim that it is
// fresh. The refusal shows that the age is taken from the signed text and not from the fields
// beside it.
TEST_F(TrustTest, StoredNumbersCannotStretchACachedCopy) {
    const std::int64_t issued = NOW - 40 * DAY;
    ASSERT_TRUE(fetch("apps", signer.document(3, issued, NOW + DAY), issued).has_value());
    Trust trust = load_trust_cache();
    trust.cache["apps"].issued = NOW;  // an edited file claims a fresh copy
    trust.cache["apps"].expires = NOW + 10 * DAY;
    save_trust_cache(trust);
    EXPECT_FALSE(fetch_offline("apps", NOW).has_value());
}

TEST_F(TrustTest, KeyWithdrawnByAnotherKindRefusesTheCachedCopy) {
    ASSERT_TRUE(fetch("apps", signer.document(1, NOW, NOW + DAY, {}, 1)).has_value());
    // Shows that the copy works before the key is withdrawn, so the later failure can be due only
    // to the withdrawal.
    ASSERT_TRUE(fetch_offline("apps").has_value());
    // Signed with key 2, while key 1 has the id "doc-1". The list holds a number and a repeated id
    // on purpose: the number is skipped and the id is stored once.
    std::string control = signer.document(1, NOW, NOW + DAY, {{"revoked_keys", {"doc-1", 7, "doc-1"}}}, 2);
    ASSERT_TRUE(fetch("control", control).has_value());
    EXPECT_EQ(load_revoked_key_ids(), std::vector<std::string>{"doc-1"});
    auto result = fetch_offline("apps");
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(transport_text(result), HasSubstr("127.0.0.1"));
    // The withdrawn key also fails a fresh document now.
    EXPECT_EQ(transport_text(fetch("apps", signer.document(2, NOW, NOW + DAY, {}, 1))), "the key has been withdrawn");
}

TEST_F(TrustTest, ErrorAnswersUseTheCachedCopyOrGiveTheStatus) {
    for (int status : {401, 500}) {
        SCOPED_TRACE(status);
        auto bare = fetch("apps", "{\"error\":\"expired\",\"message\":\"no\"}", NOW, status);
        ASSERT_FALSE(bare.has_value());
        ASSERT_NE(bare.error().error_answer(), nullptr);
        // Only the status comes from the server. The "expired" and "no" in the body do not show
        // up; a fixed "error" with an empty message takes their place.
        EXPECT_EQ(*bare.error().error_answer(), (ApiError::ErrorAnswer{"error", "", nullptr, static_cast<std::uint16_t>(status)}));
    }
    ASSERT_TRUE(fetch("apps", signer.document(2, NOW, NOW + DAY, {{"n", "cached"}})).has_value());
    // With a cached copy the same two statuses are no longer visible to the caller.
    for (int status : {401, 500}) {
        auto cached = fetch("apps", "{}", NOW, status);
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ((*cached)["n"], "cached");
    }
}

TEST_F(TrustTest, RefusalsAndTheirTexts) {
    EXPECT_EQ(transport_text(fetch("apps", "no json")), "the answer of the server is not JSON");
    EXPECT_EQ(transport_text(fetch("apps", signer.document(1, NOW, NOW - 1))), "the data of the server has run out");
    // Without root keys nothing can be checked, so the fetch is refused and the file stays
    // untouched. A save would have written the three members out in place of "{}".
    ServiceTarget no_keys = signer.target();
    no_keys.root_keys.clear();
    test::write_text(file(), "{}");
    EXPECT_EQ(transport_text(fetch_signed_document_at(no_keys, "apps", "/apps", std::nullopt, NOW)),
              "no root keys are built into the launcher: the data of the server cannot be checked");
    EXPECT_EQ(test::read_text(file()), "{}");
}

TEST_F(TrustTest, WrittenFileIsByteExact) {
    // The text has a non-ASCII letter, a quote and a backslash, and the document spans several
    // lines, so that storing it needs each kind of escape handled below.
    std::string apps = signer.document(json{{"seq", 12}, {"issued", NOW}, {"expires", NOW + 5}, {"t", "ä\"\\"}}, 1, 2);
    std::string control = signer.document(7, NOW - 1, NOW + 9, {{"revoked_keys", {"old-key"}}});
    std::string messages = signer.document(-3, NOW, NOW + 1);
    // The stored number for messages is -5, so -3 counts as newer and is accepted: negative
    // numbers are compared like the others. The unknown member is gone after the first save.
    test::write_text(file(), R"({"unknown":[1,2],"seq":{"messages":-5}})");
    ASSERT_TRUE(fetch("messages", messages).has_value());
    ASSERT_TRUE(fetch("control", control).has_value());
    ASSERT_TRUE(fetch("apps", apps).has_value());
    // Makes sure that the document really has line ends; without them their escaping would go
    // untested.
    ASSERT_NE(apps.find('\n'), std::string::npos);

    // Escapes by hand instead of calling the code under test. Bytes beyond ASCII pass through
    // unchanged.
    auto escaped = [](std::string text) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += "\\n";
            else if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else out += c;
        }
        return out;
    };
    // The kinds stand in alphabetical order although they were fetched in the reverse one, because
    // the maps sort by key.
    std::string expected = "{\"seq\":{\"apps\":12,\"control\":7,\"messages\":-3},\"revoked\":[\"old-key\"],\"cache\":{"
                           "\"apps\":{\"text\":\"" + escaped(apps) + "\",\"issued\":" + std::to_string(NOW) +
                           ",\"expires\":" + std::to_string(NOW + 5) + "},"
                           "\"control\":{\"text\":\"" + escaped(control) + "\",\"issued\":" + std::to_string(NOW - 1) +
                           ",\"expires\":" + std::to_string(NOW + 9) + "},"
                           "\"messages\":{\"text\":\"" + escaped(messages) + "\",\"issued\":" + std::to_string(NOW) +
                           ",\"expires\":" + std::to_string(NOW + 1) + "}}}";
    EXPECT_EQ(test::read_text(file()), expected);
}

TEST_F(TrustTest, ConcurrentFetchesKeepEveryKindAndWithdrawnKey) {
    // Each fetch reads the file before its answer arrives; answers come back in turn, so a
    // write made only from what a fetch read at its start would drop the others' merges.
    struct Job {
        const char* kind;
        const char* revoked;
        int delay_ms;
    };
    // The delays make control answer first, then messages, then apps, which is neither the
    // starting nor the alphabetical order.
    const Job jobs[] = {{"apps", "key-a", 600}, {"control", "key-b", 0}, {"messages", "key-c", 300}};
    std::vector<std::thread> threads;
    // Sized before the threads start: each one writes only its own element, and the vector never
    // moves its memory meanwhile.
    std::vector<ApiResult> results(3, ApiResult(json()));
    for (int i = 0; i < 3; ++i) {
        std::string body = signer.document(20 + i, NOW, NOW + DAY, {{"revoked_keys", {jobs[i].revoked}}});
        std::string path = test::DocSigner::answer_path(body, 200, jobs[i].delay_ms);
        // i and path are captured by value, because both change or go away before the thread is
        // done. The rest is taken by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i, path] {
            results[i] = fetch_signed_document_at(signer.target(), jobs[i].kind, path, std::nullopt, NOW);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(r.has_value()) << transport_text(r);
    Trust trust = load_trust_cache();
    EXPECT_EQ(trust.seq, (std::map<std::string, std::int64_t>{{"apps", 20}, {"control", 21}, {"messages", 22}}));
    std::vector<std::string> revoked = trust.revoked;
    // The stored order depends on which answer was merged first, so it is sorted before the
    // comparison.
    std::sort(revoked.begin(), revoked.end());
    EXPECT_EQ(revoked, (std::vector<std::string>{"key-a", "key-b", "key-c"}));
    EXPECT_EQ(trust.cache.size(), 3u);
}

// Number 20 is asked for first but arrives about 600 ms later, when 30 is normally stored already.
// The late fetch still succeeds for its caller, but it must not put its older number or text over
// the newer ones.
TEST_F(TrustTest, SlowerOlderFetchOfTheSameKindKeepsTheNewerCopy) {
    std::string older = signer.document(20, NOW, NOW + DAY, {{"n", "older"}});
    std::string newer = signer.document(30, NOW, NOW + DAY, {{"n", "newer"}});
    std::thread slow([&] {
        EXPECT_TRUE(fetch_signed_document_at(signer.target(), "apps", test::DocSigner::answer_path(older, 200, 600),
                                             std::nullopt, NOW)
                        .has_value());
    });
    ASSERT_TRUE(fetch("apps", newer).has_value());
    slow.join();
    Trust trust = load_trust_cache();
    EXPECT_EQ(trust.seq["apps"], 30);
    EXPECT_EQ(trust.cache["apps"].text, newer);
}

struct TextCase {
    const char* name;
    const char* text;
    bool reads;
};

class TrustTextTest : public ::testing::TestWithParam<TextCase> {};

// Asks only whether the text is read; the values are compared in the writing test below.
TEST_P(TrustTextTest, ReadingRules) {
    EXPECT_EQ(trust_from_text(GetParam().text).has_value(), GetParam().reads);
}

// Each top-level member may be missing, and unknown ones are skipped. A kind given twice inside
// "seq" is allowed and the last one wins, but a repeated member of the format itself is refused.
// Both ends of the signed 64-bit range are read, while 9223372036854775808 is one too many, and
// even 1.0 is refused as a fraction.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustTextTest,
    ::testing::Values(
        TextCase{"empty_object", " {} \n", true},
        TextCase{"full", R"({"seq":{"a":-9223372036854775808,"b":9223372036854775807},"revoked":["k"],"cache":{"a":{"text":"t","issued":1,"expires":2,"x":0}},"other":null})", true},
        TextCase{"kind_twice_last_wins", R"({"seq":{"a":1,"a":2}})", true},
        TextCase{"seq_twice", R"({"seq":{},"seq":{}})", false},
        TextCase{"revoked_twice", R"({"revoked":[],"revoked":[]})", false},
        TextCase{"entry_member_twice", R"({"cache":{"a":{"text":"t","issued":1,"issued":1,"expires":2}}})", false},
        TextCase{"seq_too_big", R"({"seq":{"a":9223372036854775808}})", false},
        TextCase{"seq_fraction", R"({"seq":{"a":1.0}})", false},
        TextCase{"seq_null", R"({"seq":null})", false},
        TextCase{"revoked_number", R"({"revoked":["k",1]})", false},
        TextCase{"entry_without_text", R"({"cache":{"a":{"issued":1,"expires":2}}})", false},
        TextCase{"entry_text_number", R"({"cache":{"a":{"text":1,"issued":1,"expires":2}}})", false},
        TextCase{"entry_not_object", R"({"cache":{"a":[]}})", false},
        TextCase{"array", "[]", false},
        TextCase{"trailing", "{} {}", false},
        TextCase{"not_utf8", "{\"revoked\":[\"\xff\"]}", false},
        TextCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrustText, WritingForm) {
    Trust trust{{{"b", -1}, {"a", 0}}, {"x\x01", "y"}, {{"a", {"line\nbreak\t\"q\"\r\b\f/é", -5, 7}}}};
    std::string text = trust_to_text(trust);
    EXPECT_EQ(text, "{\"seq\":{\"a\":0,\"b\":-1},\"revoked\":[\"x\\u0001\",\"y\"],\"cache\":{\"a\":{\"text\":"
                    "\"line\\nbreak\\t\\\"q\\\"\\r\\b\\f/é\",\"issued\":-5,\"expires\":7}}}");
    // What was written must read back as an equal value, so a save and a load lose nothing.
    EXPECT_EQ(trust_from_text(text), trust);
    // An empty Trust still writes its three members, so the file has the same shape from the first
    // save on.
    EXPECT_EQ(trust_to_text(Trust{}), "{\"seq\":{},\"revoked\":[],\"cache\":{}}");
}

}  // namespace
}  // namespace quillmarsh
