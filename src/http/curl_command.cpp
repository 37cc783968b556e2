#include "http/curl_command.hpp"

#include <algorithm>

#include "http/http.hpp"
#include "text/unicode_text.hpp"

namespace quillmarsh {

namespace {

// A dotted quad of four decimal numbers 0 to 255, nothing else.
std::optional<unsigned> first_ipv4_octet(std::string_view host) {
    unsigned first = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t end = part < 3 ? host.find('.') : host.size();
        if (end == std::string_view::npos || end == 0 || end > 3) return std::nullopt;
        std::string_view digits = host.substr(0, end);
        unsigned value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        if (part == 0) first = value;
        host.remove_prefix(part < 3 ? end + 1 : end);
    }
    return first;
}

std::string_view url_scheme(std::string_view url) {
    auto sep = url.find("://");
    return sep == std::string_view::npos ? std::string_view() : url.substr(0, sep);
}

std::string decimal(std::uint32_t n) { return std::to_string(n); }

// Appends `name = "value"` to a config text; false when the value cannot be carried.
bool append_config_line(std::string& config, std::string_view name, std::string_view value) {
    auto quoted = curl_config_quote(value);
    if (!quoted) return false;
    config.append(name);
    config.append(" = ");
    config.append(*quoted);
    config.push_back('\n');
    return true;
}

// curl refuses config lines above 100 KiB; a piece of this size stays below that even when every
// byte needs an escape.
constexpr std::size_t BODY_PIECE = 32 * 1024;

// The body as config lines. The first piece is "data-raw" (the bytes as they are; unlike
// "data-binary" a leading '@' never names a file to send). A longer body goes on in "json" pieces,
// which curl appends without a separator; such a piece must not begin with '@' either. The "json"
// option needs curl 7.82 or later; older ones do not know it, so only bodies of one piece reach
// them whole.
bool append_body_lines(std::string& config, std::string_view body) {
    std::size_t start = 0;
    bool first = true;
    do {
        std::size_t end = std::min(body.size(), start + BODY_PIECE);
        if (end < body.size() && body[end] == '@') {
            std::size_t back = end;
            while (back > start + 1 && body[back] == '@') --back;
            if (body[back] != '@') {
                end = back;
            } else {
                while (end < body.size() && body[end] == '@') ++end;
            }
        }
        if (!append_config_line(config, first ? "data-raw" : "json", body.substr(start, end - start))) return false;
        first = false;
        start = end;
    } while (start < body.size());
    return true;
}

const char* const UNCARRIABLE_BYTE_ERROR = "the request cannot be given to curl: it holds a zero byte or a 0x1A byte";

// Finishes a command: the literal-URL switch, the hidden options, and the URL last.
void finish(CurlCommand& command, std::string_view url) {
    command.args.push_back("--globoff");
    if (!command.config.empty()) {
        command.args.push_back("--config");
        command.args.push_back("-");
    }
    command.args.emplace_back(url);
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    if (equals_ignoring_ascii_case(host, "localhost")) return true;
    if (host == "::1") return true;
    auto first = first_ipv4_octet(host);
    return first && *first == 127;
}

std::string_view url_host(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        return close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool may_send_token(std::string_view url) {
    std::string_view scheme = url_scheme(url);
    if (equals_ignoring_ascii_case(scheme, "https")) return true;
    return equals_ignoring_ascii_case(scheme, "http") && is_loopback_host(url_host(url));
}

std::optional<std::string> curl_config_quote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        switch (c) {
            // No escape can carry these: curl ends its strings at a zero byte, and on Windows it
            // reads the config from standard input in text mode, where 0x1A ends the input.
            case '\0':
            case '\x1a': return std::nullopt;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\v': out += "\\v"; break;
            default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

Expected<CurlCommand, std::string> build_request_command(std::string_view method, std::string_view url,
                                                         const std::optional<std::string>& token,
                                                         const std::optional<std::string>& body,
                                                         std::uint32_t timeout_secs) {
    CurlCommand command;
    command.args = {"-sS", "-X", std::string(method), "-m", decimal(timeout_secs), "-A", std::string(USER_AGENT),
                    "-H", "Accept: application/json"};
    if (token && may_send_token(url)) {
        if (!append_config_line(command.config, "header", "Authorization: Bearer " + *token)) {
            return unexpected(std::string(UNCARRIABLE_BYTE_ERROR));
        }
    }
    if (body) {
        command.args.push_back("-H");
        command.args.push_back("Content-Type: application/json");
        if (!append_body_lines(command.config, *body)) return unexpected(std::string(UNCARRIABLE_BYTE_ERROR));
    }
    command.args.insert(command.args.end(), {"-D", "-", "-w", "\n%{http_code}"});
    finish(command, url);
    return command;
}

Expected<CurlCommand, std::string> build_download_command(std::string_view url,
                                                          const std::optional<std::string>& token,
                                                          const std::string& dest, std::uint32_t timeout_secs) {
    CurlCommand command;
    command.args = {"-sS", "-L", "-m", decimal(timeout_secs), "-A", std::string(USER_AGENT), "-o", dest};
    if (token && may_send_token(url)) {
        if (!append_config_line(command.config, "header", "Authorization: Bearer " + *token)) {
            return unexpected(std::string(UNCARRIABLE_BYTE_ERROR));
        }
    }
    command.args.insert(command.args.end(), {"-w", "%{http_code}"});
    finish(command, url);
    return command;
}

}  // namespace quillmarsh
