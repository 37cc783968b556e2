/*
 * Reads parsed JSON into typed records by means of field tables, and words the error when a value
 * does not fit. A record reader holds a table that ties keys to struct members and hands it to
 * read_record, which looks fields up by key or by position. Each field found goes through
 * read_member to the convert overload for its type, which may call another record or list reader,
 * so nested data is read by recursion. The first failure ends the read and travels up unchanged.
 * The order of a table is therefore part of the format: it sets the array positions and the order
 * in which missing fields are reported.
 */
#include "server/records.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

namespace quillmarsh {
namespace {

using nlohmann::json;
using Failure = std::optional<std::string>;

// Shortest round-trip digits written out in plain decimal (never an exponent), with ".0" when
// there is no fraction: 1.0 -> "1.0", 1e3 -> "1000.0", 1e-7 -> "0.0000001".
std::string float_text(double d) {
    // NaN and the infinities must leave first, because to_chars writes them as words without the
    // exponent part that the code below looks for.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // The longest result, such as -1.7976931348623157e+308, has 24 characters, so the buffer is
    // ample.
    auto result = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    // Dropping the point leaves bare digits: 1.25e+01 gives 125 with exponent 1.
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars does not accept a leading plus sign, so it is removed; a minus may stay.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // The decimal point sits after `point` digits.
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    // The value is below 1. For 0.05 the text is 5e-02, so point is -1: one zero follows "0." and
    // then the 5.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        // A whole number. For 1500 the digits are 15 and point is 4, so two zeros are added and
        // the result is 1500.0. Zero itself has digit 0 and point 1 and gives 0.0.
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: 125 with point 2 gives 12.5.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// A string in double quotes with quote, backslash and control characters escaped.
std::string quoted_text(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        // char may be signed, and then bytes from 0x80 up would be negative and pass the "below
        // 0x20" test.
        const auto c = static_cast<unsigned char>(s[i]);
        unsigned code = 0;
        // The continue statements belong to the for loop, so a character with a short escape skips
        // the code-point handling below.
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            code = c;
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            code = static_cast<unsigned char>(s[++i]);  // a C1 control character
        } else {
            // Bytes of other multi-byte characters pass through one at a time, so the text stays
            // as it was.
            out += static_cast<char>(c);
            continue;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", code);
        out += buf;
    }
    out += '"';
    return out;
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// Accepts integers from 0 to max and names the wanted type in the error. For a u32, 4294967296
// gives "invalid value: integer `4294967296`, expected u32", while 1.0 is a float and is refused
// as an invalid type.
ReadResult<std::uint64_t> unsigned_from_value(const json& value, std::uint64_t max,
                                              std::string_view name) {
    auto out_of_range = [&](const std::string& digits) {
        return unexpected("invalid value: integer `" + digits + "`, expected " + std::string(name));
    };
    // Check the kind first: get<> would convert any number without complaint.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > max) return out_of_range(std::to_string(n));
        return n;
    }
    // This test is also true for unsigned numbers, so it has to come second: a value above 2^63-1
    // read as int64 would turn negative.
    if (value.is_number_integer()) {  // signed storage: negative, or a "-0"
        const auto n = value.get<std::int64_t>();
        // The sign is tested before the cast. Otherwise -1 would become 2^64-1, which is within
        // the limit for a u64.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return out_of_range(std::to_string(n));
        return static_cast<std::uint64_t>(n);
    }
    return unexpected(invalid_type(value, name));
}

// Conversion by field type; records and lists go to their readers.
template <class T>
struct Tag {};

// The empty Tag argument lets overload resolution pick the conversion. A record field of a type
// with no overload here does not compile.
ReadResult<std::string> convert(Tag<std::string>, const json& v) { return text_from_value(v); }
ReadResult<bool> convert(Tag<bool>, const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return unexpected(invalid_type(v, "a boolean"));
}
ReadResult<std::uint64_t> convert(Tag<std::uint64_t>, const json& v) { return u64_from_value(v); }
ReadResult<std::uint32_t> convert(Tag<std::uint32_t>, const json& v) {
    auto n = unsigned_from_value(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return unexpected(std::move(n).error());
    // The range check above has already refused anything the narrowing cast would cut off.
    return static_cast<std::uint32_t>(*n);
}
// Takes any value, null included, and adds no error of its own. For the other field types an
// explicit null is an error, not an absent field.
ReadResult<json> convert(Tag<json>, const json& v) { return v; }
ReadResult<LegalDoc> convert(Tag<LegalDoc>, const json& v) { return legal_doc_from_value(v); }
ReadResult<Account> convert(Tag<Account>, const json& v) { return account_from_value(v); }
ReadResult<Package> convert(Tag<Package>, const json& v) { return package_from_value(v); }
ReadResult<LauncherRelease> convert(Tag<LauncherRelease>, const json& v) {
    return launcher_release_from_value(v);
}

template <class R>
ReadResult<std::vector<R>> list_from_value(const json& v, ReadResult<R> (*read)(const json&)) {
    if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
    std::vector<R> out;
    out.reserve(v.size());
    for (const json& element : v) {
        auto r = read(element);
        // The element's error goes up as it is, without the index of the element.
        if (!r) return unexpected(std::move(r).error());
        out.push_back(std::move(*r));
    }
    return out;
}

template <class R>
ReadResult<std::vector<R>> convert(Tag<std::vector<R>>, const json& v) {
    // convert is overloaded, so the lambda names the one meant. As it captures nothing, it can be
    // passed as the plain function pointer that list_from_value takes.
    return list_from_value<R>(v, [](const json& e) { return convert(Tag<R>{}, e); });
}

// One position of a record: a field with its key and rule, or a reserved position (empty key).
template <class R>
struct Field {
    std::string_view key;
    bool required = false;
    // A plain function pointer hides the member's type, so fields of different types fit into one
    // table.
    Failure (*read)(const json&, R&) = nullptr;
    void (*fill_default)(R&) = nullptr;  // only where the default differs from the struct's
};

// Splits a pointer to member into its parts: &Tokens::expires_in yields the record Tokens and the
// type std::uint64_t.
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

// The member is a template argument, so each field gets a function of its own whose address fits
// Field::read. An empty result means success, and the member is assigned only then.
template <auto M>
Failure read_member(const json& v, typename MemberOf<decltype(M)>::Record& record) {
    auto r = convert(Tag<typename MemberOf<decltype(M)>::Type>{}, v);
    if (!r) return std::move(r).error();
    record.*M = std::move(*r);
    return std::nullopt;
}

template <auto M>
Field<typename MemberOf<decltype(M)>::Record> required(std::string_view key) {
    return {key, true, &read_member<M>, nullptr};
}

// Without fill_default an absent field keeps the initial value from the struct.
template <auto M>
Field<typename MemberOf<decltype(M)>::Record> optional(
    std::string_view key, void (*fill_default)(typename MemberOf<decltype(M)>::Record&) = nullptr) {
    return {key, false, &read_member<M>, fill_default};
}

template <class R>
Field<R> reserved() {
    // The key is empty and read is null. Code that walks a table must test the key before it calls
    // read.
    return {};
}

template <class R, std::size_t N>
ReadResult<R> read_object(const json& value, const std::array<Field<R>, N>& fields) {
    R record{};
    std::array<bool, N> seen{};
    // std::map order: ascending bytes of the key, each key once.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        for (std::size_t i = 0; i < N; ++i) {
            // The test for an empty key also covers a JSON member whose name is "": it would
            // otherwise match a reserved position and call a null pointer.
            if (fields[i].key.empty() || fields[i].key != key) continue;
            seen[i] = true;
            // Values are read before absences are looked for, so a badly typed member is reported
            // ahead of a missing required one.
            if (Failure f = fields[i].read(it.value(), record)) return unexpected(std::move(*f));
            break;
        }
    }
    // Goes by table order: an AppRelease with nothing but "id" reports the missing `latest`,
    // although `package` is missing too.
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key.empty() || seen[i]) continue;
        if (fields[i].required) return unexpected("missing field `" + std::string(fields[i].key) + "`");
        if (fields[i].fill_default) fields[i].fill_default(record);
    }
    return record;
}

// Reads fields by position. A short array is accepted as long as the positions it lacks are
// optional or reserved.
template <class R, std::size_t N>
ReadResult<R> read_array(const json& value, const std::array<Field<R>, N>& fields, std::string_view name) {
    R record{};
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < N; ++i) {
        // An element at a reserved position is skipped whatever its kind, but it still counts
        // toward the length.
        if (fields[i].key.empty()) continue;
        if (i < length) {
            if (Failure f = fields[i].read(value[i], record)) return unexpected(std::move(*f));
        } else if (fields[i].required) {
            // The number given is the position that is lacking, not the length of the array. A
            // Package of two elements passes over the optional size at 2 and stops at signature:
            // "invalid length 3, expected struct Package with 5 elements".
            return unexpected("invalid length " + std::to_string(i) + ", expected " + std::string(name) +
                              " with " + std::to_string(N) + " elements");
        } else if (fields[i].fill_default) {
            fields[i].fill_default(record);
        }
    }
    // Surplus elements are checked last, so a bad element inside the known positions is reported
    // first.
    if (length > N) {
        return unexpected("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    }
    return record;
}

template <class R, std::size_t N>
ReadResult<R> read_record(const json& value, std::string_view name, const std::array<Field<R>, N>& fields) {
    if (value.is_object()) return read_object(value, fields);
    if (value.is_array()) return read_array(value, fields, name);
    return unexpected(invalid_type(value, name));
}

// The two overloads share a name; the record type of the table entry decides which address
// &stable_channel gives.
void stable_channel(AppRelease& r) { r.channel = default_channel(); }
void stable_channel(LauncherRelease& r) { r.channel = default_channel(); }

}  // namespace

std::string default_channel() { return "stable"; }

std::string describe_json_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
        case json::value_t::discarded: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
    }
    // The cases cover the library's kinds; this return serves a value outside them.
    return "null";
}

ReadResult<std::string> text_from_value(const json& value) {
    // Nothing is converted: the number 5 is an error here, not the text "5".
    if (value.is_string()) return value.get<std::string>();
    return unexpected(invalid_type(value, "a string"));
}

ReadResult<std::uint64_t> u64_from_value(const json& value) {
    return unsigned_from_value(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

ReadResult<LegalDoc> legal_doc_from_value(const json& value) {
    // Built on the first call and then shared; C++ makes that first initialisation safe when
    // several threads arrive at once. The array size must match the entries: a larger one still
    // compiles and adds empty entries that act as reserved positions.
    static const std::array<Field<LegalDoc>, 5> fields = {
        required<&LegalDoc::id>("id"),
        required<&LegalDoc::title>("title"),
        required<&LegalDoc::version>("version"),
        optional<&LegalDoc::url>("url"),
        optional<&LegalDoc::required>("required"),
    };
    return read_record(value, "struct LegalDoc", fields);
}

// No field is required, so {} is a valid answer with age 0 and no documents.
ReadResult<Legal> legal_from_value(const json& value) {
    static const std::array<Field<Legal>, 2> fields = {
        optional<&Legal::min_age>("min_age"),
        optional<&Legal::documents>("documents"),
    };
    return read_record(value, "struct Legal", fields);
}

ReadResult<Account> account_from_value(const json& value) {
    static const std::array<Field<Account>, 5> fields = {
        optional<&Account::id>("id"),
        optional<&Account::email>("email"),
        optional<&Account::display_name>("display_name"),
        reserved<Account>(),
        optional<&Account::legal_pending>("legal_pending"),
    };
    return read_record(value, "struct Account", fields);
}

// An absent account leaves an empty Account, but one that is present and malformed fails the whole
// record, tokens included.
ReadResult<Tokens> tokens_from_value(const json& value) {
    static const std::array<Field<Tokens>, 4> fields = {
        required<&Tokens::access_token>("access_token"),
        optional<&Tokens::expires_in>("expires_in"),
        required<&Tokens::refresh_token>("refresh_token"),
        optional<&Tokens::account>("account"),
    };
    return read_record(value, "struct Tokens", fields);
}

ReadResult<Package> package_from_value(const json& value) {
    static const std::array<Field<Package>, 5> fields = {
        required<&Package::url>("url"),
        required<&Package::sha256>("sha256"),
        optional<&Package::size>("size"),
        required<&Package::signature>("signature"),
        optional<&Package::key_cert>("key_cert"),
    };
    return read_record(value, "struct Package", fields);
}

ReadResult<AppRelease> app_release_from_value(const json& value) {
    static const std::array<Field<AppRelease>, 8> fields = {
        required<&AppRelease::id>("id"),
        optional<&AppRelease::name>("name"),
        required<&AppRelease::latest>("latest"),
        optional<&AppRelease::min_supported>("min_supported"),
        optional<&AppRelease::notes_url>("notes_url"),
        optional<&AppRelease::channel>("channel", &stable_channel),
        reserved<AppRelease>(),
        required<&AppRelease::package>("package"),
    };
    return read_record(value, "struct AppRelease", fields);
}

ReadResult<Extra> extra_from_value(const json& value) {
    static const std::array<Field<Extra>, 8> fields = {
        required<&Extra::id>("id"),
        optional<&Extra::name>("name"),
        optional<&Extra::description>("description"),
        optional<&Extra::version>("version"),
        required<&Extra::file>("file"),
        optional<&Extra::size>("size"),
        optional<&Extra::sha256>("sha256"),
        required<&Extra::url>("url"),
    };
    return read_record(value, "struct Extra", fields);
}

// With no required field, {} reads as a release with empty texts and the channel "stable".
ReadResult<LauncherRelease> launcher_release_from_value(const json& value) {
    static const std::array<Field<LauncherRelease>, 9> fields = {
        optional<&LauncherRelease::latest>("latest"),
        optional<&LauncherRelease::min>("min"),
        optional<&LauncherRelease::installer_url>("installer_url"),
        optional<&LauncherRelease::sha256>("sha256"),
        optional<&LauncherRelease::signature>("signature"),
        optional<&LauncherRelease::notes_url>("notes_url"),
        optional<&LauncherRelease::size>("size"),
        optional<&LauncherRelease::channel>("channel", &stable_channel),
        optional<&LauncherRelease::key_cert>("key_cert"),
    };
    return read_record(value, "struct LauncherRelease", fields);
}

// An absent kill_switch reads as false. A present one must be a JSON boolean: the text "true"
// fails the whole document.
ReadResult<Control> control_from_value(const json& value) {
    static const std::array<Field<Control>, 3> fields = {
        optional<&Control::launcher>("launcher"),
        optional<&Control::kill_switch>("kill_switch"),
        optional<&Control::kill_message>("kill_message"),
    };
    return read_record(value, "struct Control", fields);
}

// from and until are read separately and not compared, so a message whose end lies before its
// start is still returned.
ReadResult<Message> message_from_value(const json& value) {
    static const std::array<Field<Message>, 7> fields = {
        required<&Message::id>("id"),
        optional<&Message::level>("level"),
        optional<&Message::title>("title"),
        optional<&Message::body>("body"),
        optional<&Message::url>("url"),
        optional<&Message::from>("from"),
        optional<&Message::until>("until"),
    };
    return read_record(value, "struct Message", fields);
}

ReadResult<std::vector<LegalDoc>> legal_doc_list_from_array(const json& value) {
    return list_from_value<LegalDoc>(value, &legal_doc_from_value);
}

// One malformed release makes the whole program list fail; the sound entries are not returned.
ReadResult<std::vector<AppRelease>> app_release_list_from_array(const json& value) {
    return list_from_value<AppRelease>(value, &app_release_from_value);
}

ReadResult<std::vector<Extra>> extra_list_from_array(const json& value) {
    return list_from_value<Extra>(value, &extra_from_value);
}

// Like the other list readers, this has the plain function signature that list_member in the
// endpoints takes as its reader.
ReadResult<std::vector<Message>> message_list_from_array(const json& value) {
    return list_from_value<Message>(value, &message_from_value);
}

}  // namespace quillmarsh
