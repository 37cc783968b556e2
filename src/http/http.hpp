#pragma once
// HTTP through the system's curl program: API calls held in memory and downloads into files.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/constants.hpp"
#include "platform/expected.hpp"

namespace quillmarsh {

namespace http_detail {
inline constexpr std::string_view USER_AGENT_PRODUCT = "Quillmarsh-Launcher/";
inline constexpr auto USER_AGENT_TEXT = [] {
    std::array<char, USER_AGENT_PRODUCT.size() + LAUNCHER_VERSION.size()> text{};
    std::size_t i = 0;
    for (char c : USER_AGENT_PRODUCT) text[i++] = c;
    for (char c : LAUNCHER_VERSION) text[i++] = c;
    return text;
}();
}  // namespace http_detail

// Sent as curl's user agent on every request and download.
inline constexpr std::string_view USER_AGENT{http_detail::USER_AGENT_TEXT.data(),
                                             http_detail::USER_AGENT_TEXT.size()};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;  // raw bytes, as the server sent them
    // Seconds from the first Retry-After header that holds a plain decimal number.
    std::optional<std::uint64_t> retry_after;
    bool operator==(const HttpResponse&) const = default;
};

// Errors are plain English texts; the callers wrap them into their own error values.
using HttpResult = Expected<HttpResponse, std::string>;
using DownloadResult = Expected<std::uint16_t, std::string>;

// One request whose answer is held in memory. `body`, when given, is sent as JSON. The status is
// not judged: 4xx and 5xx answers come back like 2xx ones.
HttpResult http_request(std::string_view method, std::string_view url,
                        const std::optional<std::string>& token, const std::optional<std::string>& body,
                        std::uint32_t timeout_secs);

// Downloads `url` into the file `dest` (redirects followed) and returns the HTTP status unchecked;
// the caller decides which statuses count and cleans up the file.
DownloadResult http_download(std::string_view url, const std::optional<std::string>& token,
                             const std::string& dest, std::uint32_t timeout_secs);

// The same runs with the curl program given by its path (tests use a stand-in).
HttpResult http_request_with(const std::string& curl_program, std::string_view method, std::string_view url,
                             const std::optional<std::string>& token, const std::optional<std::string>& body,
                             std::uint32_t timeout_secs);
DownloadResult http_download_with(const std::string& curl_program, std::string_view url,
                                  const std::optional<std::string>& token, const std::string& dest,
                                  std::uint32_t timeout_secs);

}  // namespace quillmarsh
