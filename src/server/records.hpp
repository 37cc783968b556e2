#pragma once
// The records the launcher takes from the account service's JSON answers, and their readers.
//
// Every reader takes a parsed JSON value and returns the whole record or one error text (the text
// that goes into "the answer of the server cannot be read: {}"). An object is read by key, an array
// by position; unknown keys are skipped. A parsed value holds each key once (the last one given) and
// hands out its members in ascending byte order, so with several bad members the one whose key sorts
// first is reported; absent required fields are reported in declaration order.
//
// The struct defaults are the readers' defaults for absent fields, with one exception: an absent
// `channel` reads as default_channel(), while a default-constructed AppRelease or LauncherRelease
// holds an empty channel (that empty LauncherRelease is what a Control without "launcher" holds).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace quillmarsh {

// One document of the terms.
struct LegalDoc {
    std::string id{};       // required
    std::string title{};    // required
    std::string version{};  // required
    std::string url{};
    bool required = false;
    bool operator==(const LegalDoc&) const = default;
};

// The answer of the terms request.
struct Legal {
    std::uint32_t min_age = 0;  // 0: not given
    std::vector<LegalDoc> documents{};
    bool operator==(const Legal&) const = default;
};

// The signed-in user. Array position 3 is reserved.
struct Account {
    std::string id{};
    std::string email{};
    std::string display_name{};
    std::vector<LegalDoc> legal_pending{};
    bool operator==(const Account&) const = default;
};

// The answer of sign-in and refresh.
struct Tokens {
    std::string access_token{};  // required
    std::uint64_t expires_in = 0;
    std::string refresh_token{};  // required
    Account account{};
    bool operator==(const Tokens&) const = default;
};

// The download of one release.
struct Package {
    std::string url{};     // required
    std::string sha256{};  // required
    std::uint64_t size = 0;  // 0: not checked
    std::string signature{};   // required
    nlohmann::json key_cert{};  // kept as given; null when absent
    bool operator==(const Package&) const = default;
};

// One program of the signed program list. Array position 6 is reserved.
struct AppRelease {
    std::string id{};  // required
    std::string name{};
    std::string latest{};  // required
    std::string min_supported{};
    std::string notes_url{};
    std::string channel{};  // read as default_channel() when absent
    Package package{};      // required
    bool operator==(const AppRelease&) const = default;
};

// One extra file of a program.
struct Extra {
    std::string id{};  // required
    std::string name{};
    std::string description{};
    std::string version{};
    std::string file{};  // required
    std::uint64_t size = 0;
    std::string sha256{};  // empty: no check
    std::string url{};     // required
    bool operator==(const Extra&) const = default;
};

// The launcher's own newest release, inside Control.
struct LauncherRelease {
    std::string latest{};
    std::string min{};
    std::string installer_url{};
    std::string sha256{};
    std::string signature{};
    std::string notes_url{};
    std::uint64_t size = 0;
    std::string channel{};      // read as default_channel() when absent
    nlohmann::json key_cert{};  // kept as given; null when absent
    bool operator==(const LauncherRelease&) const = default;
};

// The payload of the signed control document.
struct Control {
    LauncherRelease launcher{};  // every text empty when absent, channel included
    bool kill_switch = false;
    std::string kill_message{};
    bool operator==(const Control&) const = default;
};

// One news message. `from` and `until` are Unix seconds; 0 means no bound.
struct Message {
    std::string id{};  // required
    std::string level{};
    std::string title{};
    std::string body{};
    std::string url{};
    std::uint64_t from = 0;
    std::uint64_t until = 0;
    bool operator==(const Message&) const = default;
};

template <class T>
using ReadResult = Expected<T, std::string>;

// "stable": the channel of a release that names none.
std::string default_channel();

// Record readers.
ReadResult<LegalDoc> legal_doc_from_value(const nlohmann::json& value);
ReadResult<Legal> legal_from_value(const nlohmann::json& value);
ReadResult<Account> account_from_value(const nlohmann::json& value);
ReadResult<Tokens> tokens_from_value(const nlohmann::json& value);
ReadResult<Package> package_from_value(const nlohmann::json& value);
ReadResult<AppRelease> app_release_from_value(const nlohmann::json& value);
ReadResult<Extra> extra_from_value(const nlohmann::json& value);
ReadResult<LauncherRelease> launcher_release_from_value(const nlohmann::json& value);
ReadResult<Control> control_from_value(const nlohmann::json& value);
ReadResult<Message> message_from_value(const nlohmann::json& value);

// List readers: the value must be an array; the first element that fails fails the whole list.
ReadResult<std::vector<LegalDoc>> legal_doc_list_from_array(const nlohmann::json& value);
ReadResult<std::vector<AppRelease>> app_release_list_from_array(const nlohmann::json& value);
ReadResult<std::vector<Extra>> extra_list_from_array(const nlohmann::json& value);
ReadResult<std::vector<Message>> message_list_from_array(const nlohmann::json& value);

// The field rules, for readers of other records that follow the same texts.
// How a found value is named in errors: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
// A JSON string, else "invalid type: {}, expected a string".
ReadResult<std::string> text_from_value(const nlohmann::json& value);
// A JSON integer from 0 to 2^64-1, with the u64 error texts.
ReadResult<std::uint64_t> u64_from_value(const nlohmann::json& value);

}  // namespace quillmarsh
