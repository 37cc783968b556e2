/*
 * Sends JSON requests to the account service and turns each outcome into either a JSON value or an
 * ApiError. A request goes from api_request() through api_url() to api_request_to_url(), which
 * reads the body and sorts the answer by its status. Failures without an answer become Transport
 * errors, and other statuses become ErrorAnswers that keep the whole body in `details`.
 * api_error_text() later picks the user's text from that, including the waiting time
 * error_answer() stored there.
 */
#include "server/api.hpp"

#include "http/http.hpp"
#include "lang/lang.hpp"
#include "text/strict_json.hpp"

namespace quillmarsh {

namespace {

using json = nlohmann::json;

// The answer body as one JSON value; null when it is empty or not exactly one JSON value.
json read_answer(const std::string& body) {
    auto value = parse_json_strict(body);
    if (!value) return nullptr;
    return std::move(*value);
}

// Accepts any JSON value. For one that is not an object, such as the null of an unreadable body,
// the code stays "error" and the message empty.
ApiError error_answer(json value, const HttpResponse& response) {
    // Added before `value` moves into `details`, where positive_wait_seconds() looks for it. It
    // replaces a wait_seconds the body itself had.
    if (value.is_object() && response.retry_after) value["wait_seconds"] = *response.retry_after;
    ApiError::ErrorAnswer answer;
    answer.code = "error";
    if (value.is_object()) {
        if (auto it = value.find("error"); it != value.end() && it->is_string()) answer.code = it->get<std::string>();
        if (auto it = value.find("message"); it != value.end() && it->is_string()) {
            answer.message = it->get<std::string>();
        }
    }
    // Must come after code and message have been copied out, since the move empties `value`.
    answer.details = std::move(value);
    answer.status = response.status;
    return answer;
}

// Zero, negative numbers, fractions such as 1.5 and numbers in quotes all give nullopt, so the
// caller falls back to a text without a time.
std::optional<std::uint64_t> positive_wait_seconds(const json& details) {
    if (!details.is_object()) return std::nullopt;
    auto it = details.find("wait_seconds");
    if (it == details.end() || !it->is_number_integer()) return std::nullopt;
    // A parsed non-negative integer is stored unsigned; one built in code may be a signed value.
    if (it->is_number_unsigned()) {
        auto seconds = it->get<std::uint64_t>();
        return seconds > 0 ? std::optional(seconds) : std::nullopt;
    }
    auto seconds = it->get<std::int64_t>();
    return seconds > 0 ? std::optional(static_cast<std::uint64_t>(seconds)) : std::nullopt;
}

}  // namespace

// `path` must bring its own leading slash, as none is put in.
std::string api_url(std::string_view path) {
    std::string url(API_ORIGIN);
    url += "/api/v1";
    url += path;
    return url;
}

std::string absolute_url(std::string_view link) {
    if (link.starts_with("http://") || link.starts_with("https://")) return std::string(link);
    std::string url(API_ORIGIN);
    url += link;
    return url;
}

ApiResult api_request_to_url(std::string_view method, std::string_view url, const std::optional<std::string>& token,
                             const std::optional<json>& body) {
    std::optional<std::string> bytes;
    // Invalid UTF-8 in a text is replaced rather than thrown over.
    if (body) bytes = body->dump(-1, ' ', false, json::error_handler_t::replace);
    auto response = http_request(method, url, token, bytes, REQUEST_TIMEOUT_SECS);
    if (!response) return unexpected(ApiError(ApiError::Transport{std::move(response.error())}));
    // Read before the status is looked at, because both outcomes use it. A 2xx answer with an
    // unreadable body is thus a success with null, which callers must expect.
    json value = read_answer(response->body);
    if (response->status >= 200 && response->status <= 299) return value;
    return unexpected(error_answer(std::move(value), *response));
}

ApiResult api_request(std::string_view method, std::string_view path, const std::optional<std::string>& token,
                      const std::optional<json>& body) {
    return api_request_to_url(method, api_url(path), token, body);
}

ApiError unreadable_answer(std::string_view reader_error) {
    std::string text = "the answer of the server cannot be read: ";
    text += reader_error;
    return ApiError::Transport{std::move(text)};
}

std::string api_error_text(const ApiError& error) {
    if (const auto* transport = error.transport()) {
        const std::string& text = transport->text;
        // Recognised by parts of the transport's wording. Any other text is shown to the user in
        // brackets.
        if (text.find("resolve host") != std::string::npos || text.find("connect to server") != std::string::npos) {
            return translate("The server could not be reached. Check your internet connection.");
        }
        return translate_format("The server could not be reached ({}).", {text});
    }
    // The variant has just two kinds and Transport has returned above, so the pointer is not null
    // here.
    const auto& answer = *error.error_answer();
    if (answer.code == "email_taken") return translate("There is an account with this e-mail address already.");
    if (answer.code == "rate_limited") {
        // A retry_after of 90 arrives here as 90 seconds and goes through format_wait_duration().
        if (auto seconds = positive_wait_seconds(answer.details)) {
            return translate_format("Too many tries. Try again in {}.", {format_wait_duration(*seconds)});
        }
        return translate("Too many tries. Wait a few minutes.");
    }
    if (answer.code == "weak_password") {
        return translate("The password is too weak (at least 10 characters, not a common one).");
    }
    if (answer.code == "email_not_verified") {
        return translate("The e-mail address is not confirmed yet: open the link in the mail we sent.");
    }
    if (answer.code == "invalid_credentials") return translate("E-mail address or password is wrong.");
    // The service's own message is used only for codes not handled above.
    if (!answer.message.empty()) return answer.message;
    // Reached when there is no message either, for example with a body that is not JSON; status
    // 502 gives "The server answered with an error (502)."
    return "The server answered with an error (" + std::to_string(answer.status) + ").";
}

}  // namespace quillmarsh
