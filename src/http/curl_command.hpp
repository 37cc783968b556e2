#pragma once
// The command lines handed to curl. Secrets (the bearer token, the request body) never go on the
// command line, where any process listing shows them: they reach curl as a config text read from
// its standard input ("--config -").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quillmarsh {

struct CurlCommand {
    std::vector<std::string> args;  // after the program name, each one argument
    std::string config;             // for standard input; empty when there is nothing to hide
};

// True for "localhost" (any case), a dotted IPv4 address in 127.0.0.0/8 and the IPv6 "::1".
bool is_loopback_host(std::string_view host);

// The host part of an absolute URL ("scheme://[user@]host[:port]/..."), IPv6 brackets removed;
// empty when there is none.
std::string_view url_host(std::string_view url);

// A bearer token may go over https, and over plain http only to a loopback host.
bool may_send_token(std::string_view url);

// `value` as a double-quoted value of a curl config line: '\\' and '"' escaped, and the control
// characters that curl knows (\t \n \r \v) written as escapes, so that one line carries the text
// byte for byte. None when `value` holds a zero byte or 0x1A, which no config line can carry.
std::optional<std::string> curl_config_quote(std::string_view value);

// The command of one API request. A token that may not go to `url` is left out.
Expected<CurlCommand, std::string> build_request_command(std::string_view method, std::string_view url,
                                                         const std::optional<std::string>& token,
                                                         const std::optional<std::string>& body,
                                                         std::uint32_t timeout_secs);

// The command of one download into `dest`. A token that may not go to `url` is left out.
Expected<CurlCommand, std::string> build_download_command(std::string_view url,
                                                          const std::optional<std::string>& token,
                                                          const std::string& dest, std::uint32_t timeout_secs);

}  // namespace quillmarsh
