#pragma once
// Calls of the account service's JSON API, its error type and the user texts of its errors.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/expected.hpp"

namespace quillmarsh {

// The service's origin: scheme and host, no path, no trailing slash. A build setting.
inline constexpr std::string_view API_ORIGIN = QM_API_ORIGIN;

// The time limit of every API call and signed-document fetch.
inline constexpr std::uint32_t REQUEST_TIMEOUT_SECS = 20;

struct ApiError {
    // No usable answer: curl failed, timed out or gave no status, or the answer did not fit.
    struct Transport {
        std::string text;
        bool operator==(const Transport&) const = default;
    };
    // The service answered with a status outside 200 to 299.
    struct ErrorAnswer {
        std::string code;
        std::string message;
        nlohmann::json details;
        std::uint16_t status = 0;
        bool operator==(const ErrorAnswer&) const = default;
    };

    std::variant<Transport, ErrorAnswer> kind;

    ApiError(Transport transport) : kind(std::move(transport)) {}
    ApiError(ErrorAnswer answer) : kind(std::move(answer)) {}

    const Transport* transport() const { return std::get_if<Transport>(&kind); }
    const ErrorAnswer* error_answer() const { return std::get_if<ErrorAnswer>(&kind); }
    bool operator==(const ApiError&) const = default;
};

using ApiResult = Expected<nlohmann::json, ApiError>;

// API_ORIGIN + "/api/v1" + path, nothing escaped or added.
std::string api_url(std::string_view path);

// A link of the service as a URL: kept when it begins with "http://" or "https://" (exactly, lower
// case), else API_ORIGIN directly in front of it.
std::string absolute_url(std::string_view link);

// One JSON call: the value of a 2xx answer (null for an empty body or one that is not JSON), or
// the error. `body` goes out as compact JSON with sorted keys.
ApiResult api_request(std::string_view method, std::string_view path, const std::optional<std::string>& token,
                      const std::optional<nlohmann::json>& body);

// The same call to a full URL (api_request gives it api_url of the path).
ApiResult api_request_to_url(std::string_view method, std::string_view url,
                             const std::optional<std::string>& token, const std::optional<nlohmann::json>& body);

// The Transport error of an answer whose value does not read into its record.
ApiError unreadable_answer(std::string_view reader_error);

// The text the user sees for an error, translated where the service's own words are not used.
std::string api_error_text(const ApiError& error);

}  // namespace quillmarsh
