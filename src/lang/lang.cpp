#include "lang/lang.hpp"

#include <cstring>

#include "platform/system.hpp"

namespace quillmarsh {

std::atomic<bool> UI_GERMAN{false};

bool is_german_language_id(std::uint16_t language_id) { return (language_id & 0x3ff) == 0x07; }

bool language_is_german(std::string_view language) {
    if (language == "de") return true;
    if (language == "en") return false;
    return is_german_language_id(platform::user_display_language());
}

std::string translate(std::string_view text) {
    if (!UI_GERMAN.load(std::memory_order_relaxed)) return std::string(text);
    // Runs for every drawn text of every frame: compare lengths first, allocate only the result.
    for (const Translation& row : TRANSLATIONS) {
        if (row.english.size() == text.size() &&
            std::memcmp(row.english.data(), text.data(), text.size()) == 0) {
            return std::string(row.german);
        }
    }
    return std::string(text);
}

std::string translate_format(std::string_view template_text,
                             std::initializer_list<std::string_view> arguments) {
    std::string text = translate(template_text);
    for (std::string_view argument : arguments) {
        std::size_t at = text.find("{}");
        if (at == std::string::npos) break;  // no placeholder left, and no argument can add one
        text.replace(at, 2, argument);
    }
    return text;
}

std::string format_wait_duration(std::uint64_t seconds) {
    if (seconds < 60) {
        return translate_format(seconds == 1 ? "{} second" : "{} seconds", {std::to_string(seconds)});
    }
    // Rounded up without seconds + 59, which would wrap near the top of the range.
    std::uint64_t minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
    return translate_format(minutes == 1 ? "{} minute" : "{} minutes", {std::to_string(minutes)});
}

std::string format_language_label(std::string_view language) {
    // The language names are shown in their own language, never translated.
    if (language == "de") return "Deutsch";
    if (language == "en") return "English";
    return translate("Automatic");
}

}  // namespace quillmarsh
