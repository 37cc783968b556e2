#pragma once
// The local account service that the tests of this run talk to through the real curl. The host
// tests start it in their own process; the Windows tests reach the one the host runs for them.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillmarsh::test {

// "http://127.0.0.1:PORT", or an empty text (with a test failure) when there is no service.
std::string service_origin();

// The origin followed by `path_and_query`.
std::string service_url(std::string_view path_and_query);

// Percent-encodes every byte but the unreserved ones, for query values.
std::string url_encode(std::string_view text);

// `count` bytes of the service's generated bodies from `offset` on: the letters a to z over and
// over, a line feed every 64th byte.
std::string pattern_bytes(std::size_t offset, std::size_t count);

}  // namespace quillmarsh::test
