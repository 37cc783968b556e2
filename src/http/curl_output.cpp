/*
 * Turns what a finished curl run left behind into a response, a status or an error text. A request
 * goes through request_run_result, which deals with failed runs, to parse_request_output, which
 * drops interim header blocks, parts headers from body and reads the status from the last line.
 * This relies on the options build_request_command sets: "-D -" puts the headers on standard
 * output before the body, and "-w" writes the status after it. A download sends its body to a
 * file, so its standard output is the status alone.
 */
#include "http/curl_output.hpp"

#include <string>

#include "text/unicode_text.hpp"

namespace quillmarsh {

namespace {

constexpr std::string_view HEADER_END = "\r\n\r\n";

// The status code of a block that begins with a status line ("HTTP/1.1 100 Continue"), or none.
std::optional<unsigned> block_status(std::string_view block) {
    if (!block.starts_with("HTTP/")) return std::nullopt;
    std::string_view line = block.substr(0, block.find("\r\n"));
    auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view code = line.substr(space + 1);
    // Exactly three digits, then a space or the end: "HTTP/2 200" passes without a reason phrase,
    // "HTTP/1.1 2000" does not.
    if (code.size() < 3 || (code.size() > 3 && code[3] != ' ')) return std::nullopt;
    unsigned value = 0;
    for (char c : code.substr(0, 3)) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::string trimmed_text(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    // The trimmed view points into the local text, so it is copied before that text goes away.
    return std::string(trim_unicode_whitespace(text));
}

// Whether a header block (status line first) has a header line with this name.
bool has_header_line(std::string_view block, std::string_view name) {
    // Starting behind the first line feed keeps the status line from being read as a header.
    auto lf = block.find('\n');
    while (lf != std::string_view::npos) {
        block.remove_prefix(lf + 1);
        lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (equals_ignoring_ascii_case(trim_unicode_whitespace(line.substr(0, colon)), name)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never passes max or wraps. With max 65535 and value
        // 6553, digit 5 gives (65535 - 5) / 10 = 6553 and is taken; digit 6 gives 6552 and is
        // refused. max must be at least 9, or the subtraction itself wraps.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The limit of 65535 makes the narrowing cast lossless. The text need not be a real HTTP status:
// "000" gives 0.
std::optional<std::uint16_t> parse_status_text(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    auto value = parse_unsigned_decimal(trim_unicode_whitespace(text), 65535);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint64_t> find_retry_after(std::string_view header_text) {
    while (!header_text.empty()) {
        auto lf = header_text.find('\n');
        std::string_view line = header_text.substr(0, lf);
        header_text = lf == std::string_view::npos ? std::string_view() : header_text.substr(lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!equals_ignoring_ascii_case(trim_unicode_whitespace(line.substr(0, colon)), "retry-after")) continue;
        // A value that is no plain number, such as the date form of this header, is passed over
        // and the search goes on; the first number found wins.
        if (auto seconds = parse_unsigned_decimal(trim_unicode_whitespace(line.substr(colon + 1)), UINT64_MAX)) {
            return seconds;
        }
    }
    return std::nullopt;
}

// Each round drops at most one block. With a proxy, "200 Connection established" followed by "404
// Not Found" loses the first block; the second round then finds no status line behind the 404
// block and returns from there.
std::string_view skip_interim_header_blocks(std::string_view output) {
    for (;;) {
        auto status = block_status(output);
        if (!status) return output;
        auto end = output.find(HEADER_END);
        if (end == std::string_view::npos) return output;
        std::string_view block = output.substr(0, end);
        std::string_view next = output.substr(end + HEADER_END.size());
        // Only a block that another status line follows can be an interim one. A proxy's CONNECT
        // answer announces no body; a final 2xx answer whose body happens to begin with a status
        // line has Content-Length or Transfer-Encoding.
        if (!block_status(next)) return output;
        bool interim = *status >= 100 && *status <= 199;
        bool connect_answer = *status >= 200 && *status <= 299 && !has_header_line(block, "content-length") &&
                              !has_header_line(block, "transfer-encoding");
        if (!interim && !connect_answer) return output;
        output = next;
    }
}

HttpResult parse_request_output(std::string_view output) {
    output = skip_interim_header_blocks(output);
    std::string header_text;
    std::string_view rest = output;
    // Without a blank line the whole output counts as body and status, and header_text stays
    // empty, so no retry_after is found.
    if (auto end = output.find(HEADER_END); end != std::string_view::npos) {
        header_text = utf8_lossy(output.substr(0, end));
        rest = output.substr(end + HEADER_END.size());
    }
    // The last line feed is the one "-w" wrote, so line feeds within the body do no harm. An empty
    // body leaves "\n204": the feed is at 0 and the body comes out empty.
    auto lf = rest.rfind('\n');
    if (lf == std::string_view::npos) return unexpected(std::string("the answer of the server is empty"));
    auto status = parse_status_text(rest.substr(lf + 1));
    if (!status) return unexpected(std::string("the answer of the server has no status"));
    HttpResponse response;
    response.status = *status;
    // The body keeps its bytes as received; only the header text goes through utf8_lossy.
    response.body.assign(rest.substr(0, lf));
    response.retry_after = find_retry_after(header_text);
    return response;
}

std::string curl_not_started(const platform::IoError& error) { return "curl could not be started: " + error.text(); }

HttpResult request_run_result(const platform::IoResult<platform::CapturedOutput>& run) {
    if (!run) return unexpected(run.error().not_started ? curl_not_started(run.error()) : run.error().text());
    // The commands do not ask curl to fail on HTTP errors, so a 404 exits with 0 and comes back as
    // a response, not as an error.
    if (run->exit_code != 0) {
        std::string text = trimmed_text(run->stderr_bytes);
        return unexpected(text.empty() ? std::string("the server could not be reached") : std::move(text));
    }
    return parse_request_output(run->stdout_bytes);
}

DownloadResult download_run_result(const platform::IoResult<platform::CapturedOutput>& run) {
    if (!run) return unexpected(curl_not_started(run.error()));
    if (run->exit_code != 0) {
        std::string text = trimmed_text(run->stderr_bytes);
        return unexpected(text.empty() ? std::string("the download failed") : std::move(text));
    }
    auto status = parse_status_text(run->stdout_bytes);
    if (!status) return unexpected(std::string("the download has no status"));
    // A 404 is returned like a 200, and by then the file may hold the error page, so the status
    // has to be checked before the file is used.
    return *status;
}

}  // namespace quillmarsh
