/*
 * Builds request URLs, query values and expected body bytes for tests; when there is no service
 * the URL is empty, not a bare path.
 */
#include "service_access.hpp"

namespace quillmarsh::test {

std::string service_url(std::string_view path_and_query) {
    std::string origin = service_origin();
    if (origin.empty()) return {};
    return origin + std::string(path_and_query);
}

std::string url_encode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte from 0x80 up still gives table indexes of 0 to 15: 0xC3 becomes
    // %C3.
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string pattern_bytes(std::size_t offset, std::size_t count) {
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t n = offset + i;
        // The letter follows the absolute position: byte 63 is the line feed and byte 64 is 'm',
        // as 64 % 26 is 12.
        out[i] = n % 64 == 63 ? '\n' : static_cast<char>('a' + n % 26);
    }
    return out;
}

}  // namespace quillmarsh::test
