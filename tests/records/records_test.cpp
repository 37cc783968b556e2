/*
 * Pins down how the server record readers turn a JSON value into a record or into one error text,
 * down to the exact wording. The tables of Case go through run_cases, which parses each text,
 * calls the given reader and compares the record or the error. A record may come as an object,
 * with fields found by name, or as an array, with fields found by position. The rules for numbers,
 * texts, missing fields and key order come first, then the single records, then the list readers.
 * The PrintTo overloads serve only the failure output.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "server/records.hpp"

namespace quillmarsh {

// Readable failure output for the records.
void PrintTo(const LegalDoc& d, std::ostream* os) {
    *os << "LegalDoc{" << d.id << ", " << d.title << ", " << d.version << ", " << d.url << ", " << d.required << "}";
}
// GoogleTest finds PrintTo through the namespace of its argument, so these overloads stand in
// quillmarsh itself and not in the unnamed namespace below. The documents go through
// PrintToString, which comes back to the LegalDoc overload for each element.
void PrintTo(const Legal& l, std::ostream* os) {
    *os << "Legal{" << l.min_age << ", " << testing::PrintToString(l.documents) << "}";
}
void PrintTo(const Account& a, std::ostream* os) {
    *os << "Account{" << a.id << ", " << a.email << ", " << a.display_name << ", "
        << testing::PrintToString(a.legal_pending) << "}";
}
// The nested account is printed by its own overload, so a mismatch deep inside it still shows as
// fields.
void PrintTo(const Tokens& t, std::ostream* os) {
    *os << "Tokens{" << t.access_token << ", " << t.expires_in << ", " << t.refresh_token << ", "
        << testing::PrintToString(t.account) << "}";
}
// key_cert is raw JSON rather than text, so dump() writes it out; an absent one prints as null.
void PrintTo(const Package& p, std::ostream* os) {
    *os << "Package{" << p.url << ", " << p.sha256 << ", " << p.size << ", " << p.signature << ", "
        << p.key_cert.dump() << "}";
}
void PrintTo(const AppRelease& r, std::ostream* os) {
    *os << "AppRelease{" << r.id << ", " << r.name << ", " << r.latest << ", " << r.min_supported << ", "
        << r.notes_url << ", " << r.channel << ", " << testing::PrintToString(r.package) << "}";
}
void PrintTo(const Extra& e, std::ostream* os) {
    *os << "Extra{" << e.id << ", " << e.name << ", " << e.description << ", " << e.version << ", " << e.file
        << ", " << e.size << ", " << e.sha256 << ", " << e.url << "}";
}
void PrintTo(const LauncherRelease& r, std::ostream* os) {
    *os << "LauncherRelease{" << r.latest << ", " << r.min << ", " << r.installer_url << ", " << r.sha256
        << ", " << r.signature << ", " << r.notes_url << ", " << r.size << ", " << r.channel << ", "
        << r.key_cert.dump() << "}";
}
// The launcher is printed in full, because an absent launcher and an empty one differ in a single
// field, the channel.
void PrintTo(const Control& c, std::ostream* os) {
    *os << "Control{" << testing::PrintToString(c.launcher) << ", " << c.kill_switch << ", " << c.kill_message
        << "}";
}
void PrintTo(const Message& m, std::ostream* os) {
    *os << "Message{" << m.id << ", " << m.level << ", " << m.title << ", " << m.body << ", " << m.url << ", "
        << m.from << ", " << m.until << "}";
}

namespace {

using nlohmann::json;

// One case: a JSON text and either the record it reads as or the reader's error text.
template <class R>
struct Case {
    // Not owned: a text that is built at run time has to outlive the run_cases call.
    const char* text;
    // The alternative that is held decides the check: R means the read must succeed, a string
    // means it must fail with exactly that text.
    std::variant<R, std::string> expected;
};

// Runs a table against one reader. A failed ASSERT leaves this function only, so the rest of that
// table is skipped while the calling test goes on with its next table.
template <class R>
void run_cases(ReadResult<R> (*read)(const json&), const std::vector<Case<R>>& cases) {
    for (const auto& c : cases) {
        // Adds the JSON text to a failure message, since the line number is the same for all
        // cases.
        SCOPED_TRACE(c.text);
        // A text that is not valid JSON throws here, so a slip in a table does not pass for an
        // error of the reader.
        auto result = read(json::parse(c.text));
        if (const auto* error = std::get_if<std::string>(&c.expected)) {
            // The record is printed when a read succeeds that should have failed, which shows what
            // was wrongly accepted.
            ASSERT_FALSE(result.has_value()) << testing::PrintToString(*result);
            EXPECT_EQ(result.error(), *error);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(*result, std::get<R>(c.expected));
        }
    }
}

// Makes the string alternative of Case::expected, so a table row shows at a glance that it expects
// a failure.
std::string err(const char* text) { return text; }

// Checks the wording for a found value, the part that follows "invalid type: " or "invalid value:
// " in the readers' errors. Scalars are quoted with their value, while arrays and objects are
// named by kind only.
TEST(FoundValue, DescriptionsFollowTheReaderWording) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"-1", "integer `-1`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.5", "floating point `1.5`"},
        {"1.0", "floating point `1.0`"},
        {"-2.0", "floating point `-2.0`"},
        {"-0.0", "floating point `-0.0`"},
        {"0.1", "floating point `0.1`"},
        {"1e3", "floating point `1000.0`"},
        {"1.25e-7", "floating point `0.000000125`"},
        {"123456.789", "floating point `123456.789`"},
        // Beyond u64 the reader takes a float; written in plain digits, never with an exponent.
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"-9223372036854775809", "floating point `-9223372036854776000.0`"},
        {"\"x\"", "string \"x\""},
        {"\"\"", "string \"\""},
        {R"("q\"b\\n\n\t\u0001ü")", R"(string "q\"b\\n\n\t\u{1}ü")"},
        {"[]", "sequence"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, description] : cases) {
        // For example, 18446744073709551616 is one above the largest u64, so the parser keeps it
        // as a double. Its shortest exact digits are 1.8446744073709552e19, which must come out as
        // 18446744073709552000.0. The ".0" also keeps 1.0 apart from the integer 1.
        EXPECT_EQ(describe_json_value(json::parse(text)), description) << text;
    }
}

// Two kinds of failure are kept apart. An integer outside the range is an "invalid value", while
// anything that is not an integer is an "invalid type", even 1.0 and 5e0, whose value would fit.
// -0 is read as plain 0.
TEST(FieldTypes, U64AndU32Ranges) {
    // u64 through Message.from, u32 through Legal.min_age.
    run_cases<Message>(&message_from_value, {
        {R"({"id":"m","from":0,"until":18446744073709551615})",
         Message{.id = "m", .until = 18446744073709551615ull}},
        {R"({"id":"m","from":-0})", Message{.id = "m"}},
        {R"({"id":"m","from":-1})", err("invalid value: integer `-1`, expected u64")},
        {R"({"id":"m","from":1.0})", err("invalid type: floating point `1.0`, expected u64")},
        {R"({"id":"m","from":5e0})", err("invalid type: floating point `5.0`, expected u64")},
        {R"({"id":"m","from":18446744073709551616})",
         err("invalid type: floating point `18446744073709552000.0`, expected u64")},
        {R"({"id":"m","from":"5"})", err("invalid type: string \"5\", expected u64")},
        {R"({"id":"m","from":null})", err("invalid type: null, expected u64")},
        {R"({"id":"m","from":true})", err("invalid type: boolean `true`, expected u64")},
        {R"({"id":"m","from":[]})", err("invalid type: sequence, expected u64")},
    });
    // 4294967295 is the largest u32 and passes; one more still is an integer, so it fails as a
    // value and not as a type.
    run_cases<Legal>(&legal_from_value, {
        {R"({"min_age":4294967295})", Legal{.min_age = 4294967295u}},
        {R"({"min_age":4294967296})", err("invalid value: integer `4294967296`, expected u32")},
        {R"({"min_age":-16})", err("invalid value: integer `-16`, expected u32")},
        {R"({"min_age":16.5})", err("invalid type: floating point `16.5`, expected u32")},
        {R"({"min_age":{}})", err("invalid type: map, expected u32")},
    });
}

TEST(FieldTypes, TextsAndBooleans) {
    // Leaving out url or required gives its default, but null does not count as leaving it out: it
    // is a value of the wrong type. Nothing is converted either, so 1 is no text and neither 1 nor
    // "yes" is a boolean.
    run_cases<LegalDoc>(&legal_doc_from_value, {
        {R"({"id":"a","title":"b","version":"c"})", LegalDoc{.id = "a", .title = "b", .version = "c"}},
        {R"({"id":"a","title":"b","version":"c","url":null})", err("invalid type: null, expected a string")},
        {R"({"id":"a","title":"b","version":1})", err("invalid type: integer `1`, expected a string")},
        {R"({"id":"a","title":"b","version":"c","required":true,"url":""})",
         LegalDoc{.id = "a", .title = "b", .version = "c", .required = true}},
        {R"({"id":"a","title":"b","version":"c","required":"yes"})",
         err("invalid type: string \"yes\", expected a boolean")},
        {R"({"id":"a","title":"b","version":"c","required":1})",
         err("invalid type: integer `1`, expected a boolean")},
        {R"({"id":"a","title":"b","version":"c","required":null})", err("invalid type: null, expected a boolean")},
    });
}

// A record can be read from an object or an array, so each reader gets a scalar or null here. The
// error must name the record type itself, not one of its fields.
TEST(RecordTypes, NonContainersFailWithTheRecordName) {
    run_cases<Account>(&account_from_value, {{"null", err("invalid type: null, expected struct Account")}});
    run_cases<Message>(&message_from_value, {{"5", err("invalid type: integer `5`, expected struct Message")}});
    run_cases<Control>(&control_from_value,
                       {{"true", err("invalid type: boolean `true`, expected struct Control")}});
    run_cases<Legal>(&legal_from_value, {{"\"x\"", err("invalid type: string \"x\", expected struct Legal")}});
    run_cases<Extra>(&extra_from_value, {{"2.5", err("invalid type: floating point `2.5`, expected struct Extra")}});
    run_cases<LegalDoc>(&legal_doc_from_value, {{"null", err("invalid type: null, expected struct LegalDoc")}});
    run_cases<Package>(&package_from_value, {{"0", err("invalid type: integer `0`, expected struct Package")}});
    run_cases<AppRelease>(&app_release_from_value,
                          {{"false", err("invalid type: boolean `false`, expected struct AppRelease")}});
    run_cases<LauncherRelease>(&launcher_release_from_value,
                               {{"\"\"", err("invalid type: string \"\", expected struct LauncherRelease")}});
    run_cases<Tokens>(&tokens_from_value, {{"-3", err("invalid type: integer `-3`, expected struct Tokens")}});
}

TEST(ObjectForm, MissingRequiredFieldsInDeclarationOrder) {
    // When several required fields are absent, the first in declaration order is reported. With
    // sha256 alone, both url and signature are missing, and url is named.
    run_cases<Package>(&package_from_value, {
        {R"({"sha256":"h"})", err("missing field `url`")},
        {R"({"url":"u","sha256":"h"})", err("missing field `signature`")},
        {R"({"url":"u","signature":"s"})", err("missing field `sha256`")},
        // A bad member is met before the absent fields are looked at.
        {R"({"sha256":5})", err("invalid type: integer `5`, expected a string")},
    });
    // Keys match exactly: "ID" and "id " with a trailing blank are unknown keys, so id still
    // counts as missing.
    run_cases<Message>(&message_from_value, {
        {R"({"title":"t"})", err("missing field `id`")},
        {R"({"ID":"m","title":"t"})", err("missing field `id`")},
        {R"({"id ":"m"})", err("missing field `id`")},
    });
    // Required here are id, file and url; the other fields of an Extra may be absent.
    run_cases<Extra>(&extra_from_value, {
        {R"({"id":"e","url":"u"})", err("missing field `file`")},
        {R"({"file":"f","url":"u"})", err("missing field `id`")},
        {R"({"id":"e","file":"f"})", err("missing field `url`")},
    });
}

// The JSON library keeps object members sorted by key, so the order in the text has no say in
// which error comes first.
TEST(ObjectForm, FirstFailingKeyInSortedOrder) {
    // access_token sorts before expires_in, and that before refresh_token. The bad refresh_token
    // is written first in all three texts, yet it is reported only in the last one, where the
    // other two are good.
    run_cases<Tokens>(&tokens_from_value, {
        {R"({"refresh_token":1,"access_token":2})", err("invalid type: integer `2`, expected a string")},
        {R"({"refresh_token":1,"access_token":"a","expires_in":-4})",
         err("invalid value: integer `-4`, expected u64")},
        {R"({"refresh_token":1,"access_token":"a","expires_in":4})",
         err("invalid type: integer `1`, expected a string")},
    });
    // Sorted, the keys are file, id, size, url. The boolean in file is therefore met before the
    // bad size and url.
    run_cases<Extra>(&extra_from_value, {
        {R"({"url":1,"size":"s","file":true,"id":"e"})", err("invalid type: boolean `true`, expected a string")},
    });
    // Upper-case keys sort before lower-case ones and match nothing.
    run_cases<Message>(&message_from_value, {
        {R"({"id":"m","Until":"x","until":"y"})", err("invalid type: string \"y\", expected u64")},
    });
}

TEST(ObjectForm, UnknownKeysAreSkippedWhateverTheyHold) {
    // In the first text the error comes from title, a known key that holds an object. "Title",
    // "extra", "zz" and the empty key match no field, so the second text reads as a bare message.
    run_cases<Message>(&message_from_value, {
        {R"({"id":"m","extra":null,"title":{"deep":[1,2]},"zz":-1.5,"Title":5})", err(
            "invalid type: map, expected a string")},
        {R"({"id":"m","extra":null,"zz":-1.5,"Title":5,"":[]})", Message{.id = "m"}},
    });
}

// The parser itself keeps the last of the repeated members. The reader never sees the number in
// the second text, so it raises no error.
TEST(ObjectForm, RepeatedKeyKeepsTheLastValue) {
    run_cases<Message>(&message_from_value, {
        {R"({"id":"m","title":"first","title":"second"})", Message{.id = "m", .title = "second"}},
        {R"({"id":"m","title":1,"title":"ok"})", Message{.id = "m", .title = "ok"}},
    });
}

// In the array form a field is known by its position alone. Optional fields at the end may be left
// out, but a missing required one is an error, and so is any element beyond the last position.
TEST(LegalDocs, ObjectAndArrayForms) {
    // url and required keep their defaults, so this is also what the array of three elements must
    // give.
    const LegalDoc abc{.id = "a", .title = "b", .version = "c"};
    run_cases<LegalDoc>(&legal_doc_from_value, {
        {R"(["a","b","c"])", abc},
        {R"(["a","b","c","u",true])", LegalDoc{.id = "a", .title = "b", .version = "c", .url = "u", .required = true}},
        {R"(["a","b"])", err("invalid length 2, expected struct LegalDoc with 5 elements")},
        {R"([])", err("invalid length 0, expected struct LegalDoc with 5 elements")},
        {R"(["a","b","c","u",true,null])", err("invalid length 6, expected fewer elements in array")},
        // Elements are converted before the length is judged.
        {R"([1,"b","c","u",true,null])", err("invalid type: integer `1`, expected a string")},
        {R"(["a","b","c",null])", err("invalid type: null, expected a string")},
        {R"({"id":"privacy","title":"Privacy","version":"2","url":"https://x/p","required":false})",
         LegalDoc{.id = "privacy", .title = "Privacy", .version = "2", .url = "https://x/p"}},
    });
}

// Neither field of Legal is required, so an empty object and an empty array both read as the
// default record.
TEST(Legal, DefaultsAndDocuments) {
    const LegalDoc terms{.id = "terms", .title = "Terms", .version = "1", .required = true};
    // The nested case [18,[["terms","Terms","1","",true]]] is an array within arrays: 18 is
    // min_age, the next element is the document list, and its one element is a LegalDoc in array
    // form. An error inside a document is passed up as it is, with no hint of which document it
    // was.
    run_cases<Legal>(&legal_from_value, {
        {"{}", Legal{}},
        {"[]", Legal{}},
        {"[16]", Legal{.min_age = 16}},
        {R"([18,[["terms","Terms","1","",true]]])", Legal{.min_age = 18, .documents = {terms}}},
        {R"({"documents":[{"id":"terms","title":"Terms","version":"1","required":true}]})",
         Legal{.documents = {terms}}},
        {R"([0,[],1])", err("invalid length 3, expected fewer elements in array")},
        {R"({"documents":null})", err("invalid type: null, expected a sequence")},
        {R"({"documents":{}})", err("invalid type: map, expected a sequence")},
        {R"({"documents":[{"id":"terms","title":"Terms","version":"1"},{"id":"b"}]})",
         err("missing field `title`")},
        {R"({"documents":[5]})", err("invalid type: integer `5`, expected struct LegalDoc")},
    });
}

// The array form of Account has five positions for four fields, so legal_pending is read from
// position 4, not 3.
TEST(Accounts, DefaultsReservedPositionAndPendingDocuments) {
    // Reached from the object form and from the array form, with the document itself written once
    // as an array and once as an object.
    const Account full{.id = "i", .email = "e", .display_name = "d",
                       .legal_pending = {LegalDoc{.id = "t", .title = "T", .version = "3"}}};
    // The skipped position still counts towards the length: five elements are accepted and six are
    // too many. A null is ignored at position 3 but fails at position 4, where a list is expected.
    run_cases<Account>(&account_from_value, {
        {"{}", Account{}},
        {"[]", Account{}},
        {R"(["i","e"])", Account{.id = "i", .email = "e"}},
        {R"({"id":"i","email":"e","display_name":"d","legal_pending":[["t","T","3"]]})", full},
        // Position 3 has no field: anything there is skipped.
        {R"(["i","e","d",{"anything":[1]},[{"id":"t","title":"T","version":"3"}]])", full},
        {R"(["i","e","d",null])", Account{.id = "i", .email = "e", .display_name = "d"}},
        {R"(["i","e","d",null,[],0])", err("invalid length 6, expected fewer elements in array")},
        {R"(["i","e","d",null,null])", err("invalid type: null, expected a sequence")},
        {R"({"legal_pending":[["t","T"]]})", err("invalid length 2, expected struct LegalDoc with 5 elements")},
    });
}

// An absent account gives the default one, whereas an explicit null is handed to the account
// reader, which refuses it.
TEST(TokensRecord, AccountNullIsNotAbsent) {
    // The length in a "too short" error is the position of the first required field that is
    // missing, not the number of elements. ["a"] has one element, expires_in at position 1 falls
    // back to its default, and refresh_token at position 2 is missing, so the text says 2. An
    // array that is too long reports its real size, such as 5.
    run_cases<Tokens>(&tokens_from_value, {
        {R"({"access_token":"a","refresh_token":"r"})", Tokens{.access_token = "a", .refresh_token = "r"}},
        {R"({"access_token":"a","refresh_token":"r","account":null})",
         err("invalid type: null, expected struct Account")},
        {R"({"access_token":"a","refresh_token":"r","expires_in":900,"account":{"email":"x@y"}})",
         Tokens{.access_token = "a", .expires_in = 900, .refresh_token = "r", .account = {.email = "x@y"}}},
        {R"({"access_token":"a"})", err("missing field `refresh_token`")},
        {R"({"refresh_token":"r"})", err("missing field `access_token`")},
        {R"(["a"])", err("invalid length 2, expected struct Tokens with 4 elements")},
        {R"(["a",1,"r"])", Tokens{.access_token = "a", .expires_in = 1, .refresh_token = "r"}},
        {R"(["a",1,"r",["i"]])", Tokens{.access_token = "a", .expires_in = 1, .refresh_token = "r", .account = {.id = "i"}}},
        {R"(["a",1,"r",null])", err("invalid type: null, expected struct Account")},
        {R"(["a",1,"r",{},5])", err("invalid length 5, expected fewer elements in array")},
        {R"({"access_token":"a","refresh_token":"r","account":{"legal_pending":[{}]}})",
         err("missing field `id`")},
    });
}

// key_cert is taken over as raw JSON without any check of its shape, so a number is as good as an
// object here. Whoever uses it has to judge it.
TEST(Packages, KeyCertIsKeptAsGiven) {
    // The members without the outer braces, so each text below can append its own key_cert.
    const char* base = R"("url":"/p.zip","sha256":"AB","signature":"5ig")";
    const Package plain{.url = "/p.zip", .sha256 = "AB", .signature = "5ig"};
    Package numbered = plain;
    numbered.key_cert = 7;
    Package enveloped = plain;
    enveloped.size = 42;
    enveloped.key_cert = json::parse(R"({"payload":"cA==","signature":"00"})");
    // These texts are named variables because a Case holds only a pointer; they have to live until
    // run_cases returns.
    const std::string with_null = std::string("{") + base + R"(,"key_cert":null})";
    const std::string absent = std::string("{") + base + "}";
    const std::string number = std::string("{") + base + R"(,"key_cert":7})";
    const std::string envelope = std::string("{") + base + R"(,"size":42,"key_cert":{"payload":"cA==","signature":"00"}})";
    // An explicit null and an absent key_cert give equal packages, unlike the typed fields, where
    // null is an error. In the array form key_cert is last, so four elements are enough and three
    // are not: signature, at position 3, is required.
    run_cases<Package>(&package_from_value, {
        {with_null.c_str(), plain},
        {absent.c_str(), plain},
        {number.c_str(), numbered},
        {envelope.c_str(), enveloped},
        {R"(["/p.zip","AB",0,"5ig"])", plain},
        {R"(["/p.zip","AB",0,"5ig",null])", plain},
        {R"(["/p.zip","AB",42,"5ig",{"payload":"cA==","signature":"00"}])", enveloped},
        {R"(["/p.zip","AB",0])", err("invalid length 3, expected struct Package with 5 elements")},
        {R"(["/p.zip","AB",-1,"5ig"])", err("invalid value: integer `-1`, expected u64")},
        {R"({"url":"u","sha256":"h","signature":"s","size":1.0})",
         err("invalid type: floating point `1.0`, expected u64")},
        {R"({"url":"u","sha256":"h","signature":"s","size":-1})", err("invalid value: integer `-1`, expected u64")},
        {R"(["/p.zip","AB",0,"5ig",null,null])", err("invalid length 6, expected fewer elements in array")},
    });
}

// The default channel stands in only for an absent one. An empty channel that was sent stays
// empty.
TEST(AppReleases, ChannelDefaultAndReservedPosition) {
    const Package pkg{.url = "u", .sha256 = "h", .signature = "s"};
    const AppRelease stable{.id = "morvia", .latest = "1.4.0", .channel = "stable", .package = pkg};
    // Has a value in each field, so an array read with a shifted position cannot compare equal.
    AppRelease full{.id = "morvia", .name = "Morvia", .latest = "1.4.0", .min_supported = "1.0.0",
                    .notes_url = "/notes", .channel = "beta", .package = pkg};
    AppRelease empty_channel = stable;
    empty_channel.channel = "";
    // package sits at position 7, behind the skipped position 6. An array of seven elements and
    // one of five therefore both report length 7, the position where package is missing, while two
    // elements report 2, where latest is missing.
    run_cases<AppRelease>(&app_release_from_value, {
        {R"({"id":"morvia","latest":"1.4.0","package":{"url":"u","sha256":"h","signature":"s"}})", stable},
        {R"({"id":"morvia","latest":"1.4.0","channel":"","package":["u","h",0,"s"]})", empty_channel},
        {R"(["morvia","Morvia","1.4.0","1.0.0","/notes","beta",null,["u","h",0,"s"]])", full},
        // Position 6 is skipped whatever it holds.
        {R"(["morvia","Morvia","1.4.0","1.0.0","/notes","beta",{"x":[1,{}]},["u","h",0,"s"]])", full},
        {R"(["morvia","Morvia","1.4.0","1.0.0","/notes","beta",-1.5,["u","h",0,"s"]])", full},
        {R"(["morvia","Morvia","1.4.0","1.0.0","/notes","beta",null])",
         err("invalid length 7, expected struct AppRelease with 8 elements")},
        {R"(["morvia","Morvia","1.4.0","1.0.0","/notes"])",
         err("invalid length 7, expected struct AppRelease with 8 elements")},
        {R"(["morvia","Morvia"])", err("invalid length 2, expected struct AppRelease with 8 elements")},
        {R"(["morvia","Morvia","1.4.0","1.0.0","/notes","beta",null,["u","h",0,"s"],0])",
         err("invalid length 9, expected fewer elements in array")},
        {R"({"id":"morvia","latest":"1.4.0"})", err("missing field `package`")},
        {R"({"id":"morvia","package":{"url":"u","sha256":"h","signature":"s"}})", err("missing field `latest`")},
        {R"({"id":"morvia","latest":"1.4.0","package":null})", err("invalid type: null, expected struct Package")},
        {R"({"id":"morvia","latest":"1.4.0","package":{"url":"u","sha256":"h"}})",
         err("missing field `signature`")},
    });
}

TEST(Extras, ObjectAndArrayForms) {
    // Holds just the required fields; the others must come out as their defaults.
    const Extra minimal{.id = "e", .file = "brushes.zip", .url = "/x"};
    const Extra full{.id = "e", .name = "Brushes", .description = "d", .version = "2", .file = "brushes.zip",
                     .size = 10, .sha256 = "ab", .url = "/x"};
    // file, at position 4, shows the difference between wrong and missing. A null there is an
    // invalid type, while an array that ends before it is reported as length 4.
    run_cases<Extra>(&extra_from_value, {
        {R"({"id":"e","file":"brushes.zip","url":"/x"})", minimal},
        {R"({"id":"e","name":"Brushes","description":"d","version":"2","file":"brushes.zip","size":10,
             "sha256":"ab","url":"/x"})", full},
        {R"(["e","Brushes","d","2","brushes.zip",10,"ab","/x"])", full},
        {R"(["e","Brushes","d","2","brushes.zip",10,"ab"])",
         err("invalid length 7, expected struct Extra with 8 elements")},
        {R"(["e","","","",null])", err("invalid type: null, expected a string")},
        {R"(["e","","",""])", err("invalid length 4, expected struct Extra with 8 elements")},
    });
}

TEST(LauncherReleases, ChannelDefaultsToStable) {
    // The channel is set by hand, because a default-constructed LauncherRelease has an empty one;
    // "stable" comes from the reader.
    LauncherRelease stable;
    stable.channel = "stable";
    // Expected for an array that stops after size and so leaves channel and key_cert to their
    // defaults.
    LauncherRelease short_array = stable;
    short_array.latest = "0.2.0";
    short_array.min = "0.1.0";
    short_array.size = 9;
    const LauncherRelease full{.latest = "0.2.0", .min = "0.1.0", .installer_url = "/i.exe", .sha256 = "h",
                               .signature = "s", .notes_url = "/n", .size = 9, .channel = "beta",
                               .key_cert = json::parse(R"({"k":1})")};
    // No field is required, so even an empty array is a valid release. To reach size at position
    // 6, the short array has to fill positions 2 to 5 with empty texts, since the array form
    // cannot leave a gap.
    run_cases<LauncherRelease>(&launcher_release_from_value, {
        {"{}", stable},
        {"[]", stable},
        {R"(["0.2.0","0.1.0","","","","",9])", short_array},
        {R"(["0.2.0","0.1.0","/i.exe","h","s","/n",9,"beta",{"k":1}])", full},
        {R"({"latest":"0.2.0","min":"0.1.0","installer_url":"/i.exe","sha256":"h","signature":"s",
             "notes_url":"/n","size":9,"channel":"beta","key_cert":{"k":1}})", full},
        {R"(["0.2.0","0.1.0","/i.exe","h","s","/n",9,"beta",{"k":1},null])",
         err("invalid length 10, expected fewer elements in array")},
        {R"({"size":9.5})", err("invalid type: floating point `9.5`, expected u64")},
    });
}

// The "stable" default belongs to the launcher reader. That reader runs only when a launcher is
// given, so without one the record keeps the empty channel of a default-constructed release.
TEST(ControlDocument, AbsentLauncherIsEmptyEvenItsChannel) {
    LauncherRelease stable;
    stable.channel = "stable";
    // Compare "{}" with {"launcher":{}}: the first leaves the channel empty, the second makes it
    // "stable". In [[]] the outer array is the control document and the inner one its launcher, so
    // it behaves like the second.
    run_cases<Control>(&control_from_value, {
        {"{}", Control{}},
        {"[]", Control{}},
        {R"({"kill_switch":true})", Control{.kill_switch = true}},
        {R"({"launcher":{}})", Control{.launcher = stable}},
        {R"([[]])", Control{.launcher = stable}},
        {R"([{},true,"Paused"])", Control{.launcher = stable, .kill_switch = true, .kill_message = "Paused"}},
        {R"({"launcher":null})", err("invalid type: null, expected struct LauncherRelease")},
        {R"({"kill_switch":"yes"})", err("invalid type: string \"yes\", expected a boolean")},
        {R"([{},false,"",0])", err("invalid length 4, expected fewer elements in array")},
    });
    // Checks the premise of the table above: if a default-constructed channel were "stable" too,
    // the two cases could not be told apart.
    EXPECT_EQ(Control{}.launcher.channel, "");
    EXPECT_EQ(default_channel(), "stable");
}

TEST(Messages, ObjectAndArrayForms) {
    // level, title, body and url are distinct texts and from and until distinct numbers, so two
    // swapped positions would show.
    const Message full{.id = "m", .level = "warning", .title = "T", .body = "B", .url = "/u", .from = 1, .until = 2};
    // id comes first and is the one required field, so ["m"] is enough, while an empty array fails
    // at position 0.
    run_cases<Message>(&message_from_value, {
        {R"(["m","warning","T","B","/u",1,2])", full},
        {R"({"id":"m","level":"warning","title":"T","body":"B","url":"/u","from":1,"until":2})", full},
        {R"(["m"])", Message{.id = "m"}},
        {R"([])", err("invalid length 0, expected struct Message with 7 elements")},
        {R"(["m","warning","T","B","/u",1,2,3])", err("invalid length 8, expected fewer elements in array")},
    });
}

// The list readers are all or nothing: one bad element turns the whole result into that element's
// error, and the good ones before it are not returned.
TEST(ListReaders, WholeListOrOneError) {
    const std::string pkg = R"({"url":"u","sha256":"h","signature":"s"})";
    // Two good releases followed by a string, so the failure has to come from the last element.
    const json apps = json::parse("[{\"id\":\"a\",\"latest\":\"1\",\"package\":" + pkg +
                                  "},{\"id\":\"b\",\"latest\":\"2\",\"package\":" + pkg + "},\"x\"]");
    auto releases = app_release_list_from_array(apps);
    ASSERT_FALSE(releases.has_value());
    EXPECT_EQ(releases.error(), "invalid type: string \"x\", expected struct AppRelease");

    // The same two releases without the string must pass, which shows that the error above was due
    // to the string alone. Going through a vector makes the value a JSON array.
    auto two = app_release_list_from_array(json(std::vector<json>{apps[0], apps[1]}));
    ASSERT_TRUE(two.has_value()) << two.error();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].id, "b");
    // The channel default of a single release also applies to the elements of a list.
    EXPECT_EQ((*two)[1].channel, "stable");

    // An object is no list, even when its keys look like indexes.
    auto messages = message_list_from_array(json::parse(R"({"0":{"id":"m"}})"));
    ASSERT_FALSE(messages.has_value());
    EXPECT_EQ(messages.error(), "invalid type: map, expected a sequence");
    // An empty array is a valid, empty list, in contrast to the null below.
    auto no_messages = message_list_from_array(json::parse("[]"));
    ASSERT_TRUE(no_messages.has_value());
    EXPECT_TRUE(no_messages->empty());
    // A default-constructed json value is null.
    auto null_messages = message_list_from_array(json());
    ASSERT_FALSE(null_messages.has_value());
    EXPECT_EQ(null_messages.error(), "invalid type: null, expected a sequence");

    // Elements of one list may mix the object and the array form; each is read on its own.
    auto extras = extra_list_from_array(json::parse(R"([{"id":"e","file":"f","url":"u"},["e2","","","","f2",0,"","u2"]])"));
    ASSERT_TRUE(extras.has_value()) << extras.error();
    EXPECT_EQ(*extras, (std::vector<Extra>{Extra{.id = "e", .file = "f", .url = "u"},
                                            Extra{.id = "e2", .file = "f2", .url = "u2"}}));
    // The second extra lacks both file and url; file is declared first and so is the one named.
    auto bad_extras = extra_list_from_array(json::parse(R"([{"id":"e","file":"f","url":"u"},{"id":"e"}])"));
    ASSERT_FALSE(bad_extras.has_value());
    EXPECT_EQ(bad_extras.error(), "missing field `file`");

    // The array of three elements relies on the defaults for url and required, just as the object
    // beside it does.
    auto docs = legal_doc_list_from_array(json::parse(R"([["a","b","c"],{"id":"d","title":"e","version":"f"}])"));
    ASSERT_TRUE(docs.has_value()) << docs.error();
    EXPECT_EQ(docs->size(), 2u);
    auto bad_docs = legal_doc_list_from_array(json::parse("\"a\""));
    ASSERT_FALSE(bad_docs.has_value());
    EXPECT_EQ(bad_docs.error(), "invalid type: string \"a\", expected a sequence");
}

// Calls the shared converters directly, with no record around them. The error texts must be the
// ones the record tables expect for a text or u64 field.
TEST(FieldConverters, SharedTextAndU64Rules) {
    EXPECT_EQ(*text_from_value(json("x")), "x");
    EXPECT_EQ(text_from_value(json(nullptr)).error(), "invalid type: null, expected a string");
    // The largest u64 must survive exactly; on a detour through a double it would be rounded to
    // 2^64.
    EXPECT_EQ(*u64_from_value(json::parse("18446744073709551615")), 18446744073709551615ull);
    EXPECT_EQ(u64_from_value(json::parse("-2")).error(), "invalid value: integer `-2`, expected u64");
    EXPECT_EQ(u64_from_value(json::parse("0.5")).error(), "invalid type: floating point `0.5`, expected u64");
}

}  // namespace
}  // namespace quillmarsh
