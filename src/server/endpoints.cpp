/*
 * Turns the launcher's account operations into requests and their answers into typed values or an
 * ApiError. Plain requests go through call, and the JSON that comes back is read as a record,
 * written out as text or dropped. The control document, program list and news come through
 * fetch_signed_document instead, and the payload is then read by the same helpers. Sign-in and
 * refresh also send a device id that is kept in a file, not in memory, so nothing here is shared
 * between calls except that file.
 */
#include "server/endpoints.hpp"

#include <cstdint>

#include "main/constants.hpp"
#include "text/json_text.hpp"
#include "main/settings.hpp"
#include "text/unicode_text.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "server/trust.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {

namespace {

using json = nlohmann::json;

std::string url_of(const ServiceTarget& target, std::string_view path) {
    // Joins the two texts as they are: a base ending in /v1 and the path /legal give /v1/legal.
    // The paths here begin with a slash, so the base must not end in one.
    return target.api_base + std::string(path);
}

ApiResult call(const ServiceTarget& target, std::string_view method, std::string_view path,
               const std::optional<std::string>& token, const std::optional<json>& body) {
    return api_request_to_url(method, url_of(target, path), token, body);
}

// The reader reports plain text, and unreadable_answer lifts that text into an ApiError. The
// caller then has one error type for a failed request and for an answer of the wrong shape.
template <class T>
ApiOutcome<T> read_into(const json& value, ReadResult<T> (*reader)(const json&)) {
    auto record = reader(value);
    if (!record) return unexpected(unreadable_answer(record.error()));
    return std::move(*record);
}

// The member `key` of an answer, read as a list: a missing key or a value that is not an object
// gives the empty list.
template <class T>
ApiOutcome<std::vector<T>> list_member(const json& value, const char* key,
                                       ReadResult<std::vector<T>> (*reader)(const json&)) {
    if (!value.is_object()) return std::vector<T>{};
    auto it = value.find(key);
    if (it == value.end()) return std::vector<T>{};
    // A key that is present is held to its type. With {"extras": null} the member is found,
    // reaches the reader and fails with "invalid type: null, expected a sequence".
    return read_into(*it, reader);
}

// The body of a successful answer is dropped unread, so its shape cannot turn a success into an
// error.
ApiDone ignore_answer(ApiResult result) {
    if (!result) return unexpected(std::move(result.error()));
    return {};
}

}  // namespace

json doc_versions_to_json(const std::vector<DocVersion>& docs) {
    // Starting from an explicit array makes an empty list go out as [] and not as null.
    json array = json::array();
    for (const DocVersion& doc : docs) array.push_back({{"id", doc.id}, {"version", doc.version}});
    return array;
}

json sign_in_body(std::string_view email, std::string_view password, std::string_view device_id) {
    // The JSON library turns a braced list into an object when each entry is a pair that begins
    // with a string. That is why device becomes a nested object here.
    return {{"device", {{"id", device_id}, {"name", "Windows PC"}, {"os", "Windows"}}},
            {"email", email},
            {"launcher_version", LAUNCHER_VERSION},
            {"password", password}};
}

json refresh_body(std::string_view refresh_token, std::string_view device_id) {
    return {{"device_id", device_id}, {"refresh_token", refresh_token}};
}

// The outer braces matter with a single pair: {"refresh_token", x} alone would build an array of
// two strings.
json sign_out_body(std::string_view refresh_token) { return {{"refresh_token", refresh_token}}; }

json password_reset_body(std::string_view email) { return {{"email", email}}; }

// The form has no age field and age_confirmed goes out as true on each call, so the question has
// to be settled before this body is built.
json register_body(const RegistrationForm& form) {
    return {{"accepted", doc_versions_to_json(form.accepted)},
            {"age_confirmed", true},
            {"captcha_token", ""},
            {"country", form.country},
            {"display_name", form.display_name},
            {"email", form.email},
            {"locale", form.locale},
            {"marketing_opt_in", form.marketing_opt_in},
            {"password", form.password}};
}

json accept_terms_body(const std::vector<DocVersion>& accepted, bool marketing_opt_in) {
    return {{"accepted", doc_versions_to_json(accepted)}, {"marketing_opt_in", marketing_opt_in}};
}

// The file is read again on each call. While it cannot be written, each call makes a different id.
std::string load_or_create_device_id() {
    std::string path = platform::join_path(resolve_data_folder(), "device.txt");
    // An unreadable file and one that is not UTF-8 are both treated as absent. The UTF-8 check
    // comes before the trim, which works on Unicode text.
    if (auto text = platform::read_file(path); text && is_valid_utf8(*text)) {
        std::string_view id = trim_unicode_whitespace(*text);
        // The length is counted in bytes after trimming, and the characters are not checked to be
        // hex. An id of 15 bytes is replaced; one of 16 is kept.
        if (id.size() >= 16) return std::string(id);
    }
    // 16 random bytes become 32 hex digits, well above the minimum length asked for when the file
    // is read back.
    std::uint8_t bytes[16];
    platform::secure_random(bytes);
    std::string id;
    append_hex(bytes, id);
    // Failures only mean a new id next time.
    (void)platform::create_directories(resolve_data_folder());
    (void)platform::write_file_atomic(path, id);
    return id;
}

ApiOutcome<std::string> export_text(const json& answer) {
    try {
        return answer.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return unexpected(ApiError(ApiError::Transport{std::string("the data cannot be written: ") + e.what()}));
    }
}

ApiOutcome<std::vector<Extra>> extras_from_answer(const json& answer) {
    return list_member(answer, "extras", extra_list_from_array);
}

ApiOutcome<Legal> fetch_legal(const ServiceTarget& target) {
    auto answer = call(target, "GET", "/legal", std::nullopt, std::nullopt);
    if (!answer) return unexpected(std::move(answer.error()));
    return read_into(*answer, legal_from_value);
}

// The device id is read or created before the request goes out, so a failed sign-in can still
// leave device.txt behind. The tokens are only returned; keeping them is up to the caller.
ApiOutcome<Tokens> sign_in(std::string_view email, std::string_view password, const ServiceTarget& target) {
    auto answer = call(target, "POST", "/auth/login", std::nullopt,
                       sign_in_body(email, password, load_or_create_device_id()));
    if (!answer) return unexpected(std::move(answer.error()));
    return read_into(*answer, tokens_from_value);
}

ApiOutcome<Tokens> refresh_tokens(std::string_view refresh_token, const ServiceTarget& target) {
    auto answer = call(target, "POST", "/auth/refresh", std::nullopt,
                       refresh_body(refresh_token, load_or_create_device_id()));
    if (!answer) return unexpected(std::move(answer.error()));
    // The reader requires refresh_token as well as access_token. An answer without a refresh token
    // is therefore an error, and the old token is not carried over.
    return read_into(*answer, tokens_from_value);
}

// The access token authorises the request while the refresh token travels in the body. Tokens held
// by the caller are not touched.
ApiDone sign_out_remote(std::string_view access_token, std::string_view refresh_token,
                        const ServiceTarget& target) {
    return ignore_answer(call(target, "POST", "/auth/logout", std::string(access_token),
                              sign_out_body(refresh_token)));
}

ApiDone request_password_reset(std::string_view email, const ServiceTarget& target) {
    return ignore_answer(call(target, "POST", "/auth/forgot", std::nullopt, password_reset_body(email)));
}

ApiDone register_account(const RegistrationForm& form, const ServiceTarget& target) {
    return ignore_answer(call(target, "POST", "/auth/register", std::nullopt, register_body(form)));
}

ApiDone accept_terms(std::string_view access_token, const std::vector<DocVersion>& accepted,
                     bool marketing_opt_in, const ServiceTarget& target) {
    return ignore_answer(call(target, "POST", "/legal/accept", std::string(access_token),
                              accept_terms_body(accepted, marketing_opt_in)));
}

ApiOutcome<std::vector<Extra>> fetch_extras(std::string_view program_id, std::string_view language,
                                            const std::optional<std::string>& access_token,
                                            const ServiceTarget& target) {
    // Both values are placed in the path as given, so they must already be fit for a URL: "paint"
    // and "en" give /apps/paint/extras?lang=en.
    std::string path = "/apps/" + std::string(program_id) + "/extras?lang=" + std::string(language);
    auto answer = call(target, "GET", path, access_token, std::nullopt);
    if (!answer) return unexpected(std::move(answer.error()));
    return extras_from_answer(*answer);
}

// No record reader is involved: whatever JSON the service returns is passed on whole as text.
ApiOutcome<std::string> fetch_account_export(std::string_view access_token, const ServiceTarget& target) {
    auto answer = call(target, "GET", "/account/export", std::string(access_token), std::nullopt);
    if (!answer) return unexpected(std::move(answer.error()));
    return export_text(*answer);
}

ApiOutcome<Control> fetch_control(const ServiceTarget& target) {
    auto payload = fetch_signed_document(target, "control", "/launcher/control", std::nullopt);
    if (!payload) return unexpected(std::move(payload.error()));
    return read_into(*payload, control_from_value);
}

ApiOutcome<std::vector<AppRelease>> fetch_apps(const std::optional<std::string>& access_token,
                                               const ServiceTarget& target) {
    // The token is optional here, unlike for the other two signed documents, which are requested
    // without one.
    auto payload = fetch_signed_document(target, "apps", "/apps", access_token);
    if (!payload) return unexpected(std::move(payload.error()));
    return list_member(*payload, "apps", app_release_list_from_array);
}

// The language changes the path but not the document name passed along. Messages come back
// whatever their from and until say, so a caller that wants current ones must filter.
ApiOutcome<std::vector<Message>> fetch_messages(std::string_view language, const ServiceTarget& target) {
    auto payload = fetch_signed_document(target, "messages",
                                         "/launcher/messages?lang=" + std::string(language), std::nullopt);
    if (!payload) return unexpected(std::move(payload.error()));
    return list_member(*payload, "messages", message_list_from_array);
}

}  // namespace quillmarsh
