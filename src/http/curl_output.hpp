#pragma once
// Cutting curl's output into header block, body and status.
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/http.hpp"
#include "platform/process.hpp"

namespace quillmarsh {

// An unsigned decimal number: one optional leading '+', then only the digits 0 to 9 (at least one),
// not above `max`. Anything else, a '-' included, reads as none.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

// A status text as curl's write-out gives it: decoded with replacement, trimmed, then read as an
// unsigned 16-bit number.
std::optional<std::uint16_t> parse_status_text(std::string_view bytes);

// The value of the first Retry-After line of a header block that holds a plain number of seconds.
std::optional<std::uint64_t> find_retry_after(std::string_view header_text);

// Skips the header blocks that come before the answer's own: interim 1xx answers, and a proxy's
// answer to CONNECT (a 2xx block without Content-Length and Transfer-Encoding, directly followed by
// the next status line).
std::string_view skip_interim_header_blocks(std::string_view output);

// The whole standard output of a successful request run ("-D -" then the body, then a line feed
// and the status).
HttpResult parse_request_output(std::string_view output);

// The outcome of a finished curl run of a request or a download: its error texts, or the answer
// cut from its output. A request tells a curl that could not be started from one it could not wait
// for; a download reports both as not started.
HttpResult request_run_result(const platform::IoResult<platform::CapturedOutput>& run);
DownloadResult download_run_result(const platform::IoResult<platform::CapturedOutput>& run);

// "curl could not be started: " with the system's error text.
std::string curl_not_started(const platform::IoError& error);

}  // namespace quillmarsh
