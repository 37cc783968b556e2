/*
 * Checks the server endpoints from both sides: the JSON bodies they send, and how answers are
 * turned into values or errors. The body and reader tests call the functions directly, while the
 * EndpointAnswerTest cases make real requests to the local test service, which answers with a body
 * the test chose. Both fixtures point APPDATA into a temporary folder, so the device file is
 * created there and not in the user's profile. Signed documents come from a DocSigner whose root
 * key is also put in the target that reads them.
 */
#include "server/endpoints.hpp"

#include <gtest/gtest.h>

#include "doc_signer.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using json = nlohmann::json;

// What api_request puts on the wire for a body.
std::string wire(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

// The json type keeps object keys sorted, so the expected texts are alphabetical whatever order
// the body functions set them in. The comparison is on exact text, so an added, renamed or dropped
// member fails here.
TEST(RequestBodies, AreCompactWithKeysInWireOrder) {
    EXPECT_EQ(wire(sign_in_body("a@b.test", "pass word", "0123456789abcdef0123456789abcdef")),
              R"({"device":{"id":"0123456789abcdef0123456789abcdef","name":"Windows PC","os":"Windows"},)"
              R"("email":"a@b.test","launcher_version":"0.1.3","password":"pass word"})");
    EXPECT_EQ(wire(refresh_body("r-1", "dev")), R"({"device_id":"dev","refresh_token":"r-1"})");
    EXPECT_EQ(wire(sign_out_body("r-1")), R"({"refresh_token":"r-1"})");
    // The spaces around the address must survive: the body function does not trim its input.
    EXPECT_EQ(wire(password_reset_body(" a@b ")), R"({"email":" a@b "})");
    EXPECT_EQ(wire(accept_terms_body({{"terms", "3"}, {"privacy", "1"}}, false)),
              R"({"accepted":[{"id":"terms","version":"3"},{"id":"privacy","version":"1"}],"marketing_opt_in":false})");

    // This initialiser names neither a captcha token nor an age confirmation, yet both members
    // must be in the body. An empty list of accepted documents is sent as [] and not left out.
    RegistrationForm form{"n@b.test", "secret-pass", "", "DE", {}, "en", true};
    EXPECT_EQ(wire(register_body(form)),
              R"({"accepted":[],"age_confirmed":true,"captcha_token":"","country":"DE","display_name":"",)"
              R"("email":"n@b.test","locale":"en","marketing_opt_in":true,"password":"secret-pass"})");
    form.accepted = {{"terms", "2"}};
    EXPECT_EQ(wire(register_body(form)["accepted"]), R"([{"id":"terms","version":"2"}])");
}

TEST(AnswerReading, ExtrasMemberAndExportText) {
    // An answer without the member, or one that is not an object at all, reads as an empty list. A
    // member that is present but null is an error instead, as the next case shows.
    EXPECT_TRUE(extras_from_answer(json::object())->empty());
    EXPECT_TRUE(extras_from_answer(nullptr)->empty());
    EXPECT_TRUE(extras_from_answer(json::array({1}))->empty());
    auto null_extras = extras_from_answer({{"extras", nullptr}});
    ASSERT_FALSE(null_extras.has_value());
    EXPECT_EQ(null_extras.error(), unreadable_answer("invalid type: null, expected a sequence"));
    auto one = extras_from_answer(json::parse(R"({"extras":[{"id":"x","file":"x.zip","url":"/x"}]})"));
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].file, "x.zip");

    // The export is indented by two spaces with sorted keys, so "b" moves behind "a". Empty
    // containers stay on one line as [] and {}.
    EXPECT_EQ(*export_text(json::parse(R"({"b":1,"a":[true]})")), "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");
    EXPECT_EQ(*export_text(json::object()), "{}");
    EXPECT_EQ(*export_text(json::parse(R"({"e":[],"o":{}})")), "{\n  \"e\": [],\n  \"o\": {}\n}");
    EXPECT_EQ(*export_text(nullptr), "null");
}

class DeviceIdTest : public ::testing::Test {
protected:
    void SetUp() override { env.set("APPDATA", dir.file("roaming")); }
    std::string file() const { return dir.file("roaming/Quillmarsh/device.txt"); }
    // A generated id is 32 lowercase hex digits. Ids read from an existing file need not have this
    // form, as "Hello, World!!!!" below shows.
    static bool is_new_id(const std::string& id) {
        return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
    }
    // Declared before env, so it is destroyed after it.
    test::TempDir dir;
    test::EnvGuard env;
};

TEST_F(DeviceIdTest, MissingFileIsCreatedOnceAndKept) {
    std::string id = load_or_create_device_id();
    EXPECT_TRUE(is_new_id(id)) << id;
    EXPECT_EQ(test::read_text(file()), id);
    EXPECT_EQ(load_or_create_device_id(), id);
}

TEST_F(DeviceIdTest, FileContents) {
    struct Case {
        const char* name;
        std::string content;
        std::string expected;  // empty: a new random id replaces the file
    };
    // The length rule counts what is left after trimming, with 16 as the minimum: "Hello,
    // World!!!!" is exactly 16 and is kept, while the padded fifteen has 21 characters in the file
    // but 15 after trimming and is replaced. The not_utf8 text is 17 bytes, long enough, so it is
    // the 0xff byte that rules it out.
    const Case cases[] = {
        {"hex_with_line_break", "00112233445566778899aabbccddeeff\n", "00112233445566778899aabbccddeeff"},
        {"sixteen_any", "  Hello, World!!!!\r\n", "Hello, World!!!!"},
        {"sixteen_exact", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"fifteen", "ABCDEFGHIJKLMNO", ""},
        {"fifteen_padded", "   ABCDEFGHIJKLMNO   ", ""},
        {"not_utf8", std::string("0123456789abcdef\xff", 17), ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_text(file(), c.content);
        std::string id = load_or_create_device_id();
        if (c.expected.empty()) {
            EXPECT_TRUE(is_new_id(id)) << id;
            EXPECT_EQ(test::read_text(file()), id);
        } else {
            EXPECT_EQ(id, c.expected);
            // An accepted id leaves the file as it was, including the white space that was trimmed
            // from the returned id.
            EXPECT_EQ(test::read_text(file()), c.content);
        }
    }
}

TEST_F(DeviceIdTest, UnwritableFolderStillGivesAnId) {
    // A plain file now has the folder's name, so the device file cannot be created below it. The
    // id is still returned but not kept, which is why the second call gives a different one.
    test::write_text(dir.file("roaming"), "a file where the folder should be");
    std::string first = load_or_create_device_id();
    EXPECT_TRUE(is_new_id(first));
    EXPECT_NE(load_or_create_device_id(), first);
}

// The endpoints' fixed paths, answered by the service's canned-answer route: the API base ends in
// a fragment, which curl does not send, so the path is dropped.
class EndpointAnswerTest : public ::testing::Test {
protected:
    void SetUp() override { env.set("APPDATA", dir.file("roaming")); }
    ServiceTarget answering(const std::string& body, int status = 200) const {
        // With the trailing "#", an endpoint path appended to this base becomes part of the
        // fragment, and the service sees just the canned-answer route with its status and body.
        std::string base = test::service_origin() + test::DocSigner::answer_path(body, status) + "#";
        return {base, {signer.root_public_key()}};
    }
    std::string doc(json payload) const {
        // The validity window runs from 1970 to 2096 in Unix seconds, so the document is current
        // by the real clock, which the fetch functions use because they are given no time here.
        payload["seq"] = 1;
        payload["issued"] = 1000;
        payload["expires"] = 4000000000;
        return signer.document(payload);
    }
    test::TempDir dir;
    test::EnvGuard env;
    test::DocSigner signer;
};

TEST_F(EndpointAnswerTest, AnswerIgnoringOperationsSucceedOnAnyBody) {
    // These operations look at the status alone, so an empty body, broken JSON and an unexpected
    // array must all count as success when the status is 200.
    for (const std::string body : {"", "not json", "[1,2]", "{\"ok\":true}"}) {
        SCOPED_TRACE(body);
        auto target = answering(body);
        EXPECT_TRUE(request_password_reset("a@b.test", target).has_value());
        EXPECT_TRUE(register_account(RegistrationForm{}, target).has_value());
        EXPECT_TRUE(sign_out_remote("", "r", target).has_value());
        EXPECT_TRUE(accept_terms("t", {}, false, target).has_value());
    }
    EXPECT_TRUE(request_password_reset("a@b.test", answering("", 204)).has_value());
    // A refusal status does make the body matter: its "error" member becomes the code of the error
    // answer.
    auto refused = request_password_reset("a@b.test", answering(R"({"error":"rate_limited"})", 429));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().error_answer()->code, "rate_limited");
}

TEST_F(EndpointAnswerTest, RecordsThatDoNotReadFail) {
    auto tokens = sign_in("a@b.test", "pw", answering(R"({"refresh_token":"r"})"));
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error(), unreadable_answer("missing field `access_token`"));
    // A 200 answer that is not JSON reaches the reader as null, hence the complaint about a null
    // type rather than about syntax.
    auto legal = fetch_legal(answering("not json"));
    ASSERT_FALSE(legal.has_value());
    EXPECT_EQ(legal.error(), unreadable_answer("invalid type: null, expected struct Legal"));
    auto ok = fetch_legal(answering(R"({"min_age":16,"documents":[]})"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->min_age, 16u);
}

TEST_F(EndpointAnswerTest, SignedDocumentsAndTheirMembers) {
    // A correctly signed document without the expected member gives an empty list. The same member
    // with the wrong type is an error, as the bad_messages case below checks.
    auto no_apps = fetch_apps(std::nullopt, answering(doc(json::object())));
    ASSERT_TRUE(no_apps.has_value());
    EXPECT_TRUE(no_apps->empty());

    auto messages = fetch_messages("en", answering(doc({{"messages", {{{"id", "m1"}, {"title", "Hello"}}}}})));
    ASSERT_TRUE(messages.has_value()) << api_error_text(messages.error());
    ASSERT_EQ(messages->size(), 1u);
    EXPECT_EQ((*messages)[0].title, "Hello");

    auto bad_messages = fetch_messages("en", answering(doc({{"messages", json::object()}})));
    ASSERT_FALSE(bad_messages.has_value());
    EXPECT_EQ(bad_messages.error(), unreadable_answer("invalid type: map, expected a sequence"));

    auto control = fetch_control(answering(doc({{"kill_switch", true}, {"kill_message", "Paused"}})));
    ASSERT_TRUE(control.has_value());
    EXPECT_TRUE(control->kill_switch);
    EXPECT_EQ(control->kill_message, "Paused");
    EXPECT_EQ(control->launcher.channel, "");
}

}  // namespace
}  // namespace quillmarsh
