/*
 * Classifies links by their leading scheme alone; nothing after the prefix is examined.
 */
#include "platform/links.hpp"

namespace quillmarsh::platform {

namespace {
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

bool is_openable_link(std::string_view url) {
    return starts_with_ignoring_ascii_case(url, "https://") || starts_with_ignoring_ascii_case(url, "http://");
}

bool is_mail_link(std::string_view link) { return starts_with_ignoring_ascii_case(link, "mailto:"); }

}  // namespace quillmarsh::platform
