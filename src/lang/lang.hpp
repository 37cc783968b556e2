#pragma once
// The interface language and the lookup of user texts in the English and German table.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmarsh {

// True while the interface is German. Written only on the GUI thread, read anywhere; nothing is
// published with it, so relaxed loads and stores are enough.
extern std::atomic<bool> UI_GERMAN;

struct Translation {
    std::string_view english;
    std::string_view german;
};

inline constexpr std::size_t TRANSLATION_COUNT = 108;

// English texts are unique and compared byte for byte; "{}" is part of the text.
extern const std::array<Translation, TRANSLATION_COUNT> TRANSLATIONS;

// Whether a Windows language id has German as its primary language (low 10 bits == 7), so
// Austrian, Swiss and the other German variants count too.
bool is_german_language_id(std::uint16_t language_id);

// The value for UI_GERMAN: "de" German, "en" English, anything else follows the user's display
// language.
bool language_is_german(std::string_view language);

// The German twin of `text` while UI_GERMAN is set and the table holds it, else `text` itself.
std::string translate(std::string_view text);

// translate(template_text), then each argument in turn replaces the first "{}" of the text as it
// stands (so a "{}" from an earlier argument is found first); arguments without a "{}" left are
// ignored, placeholders without an argument stay.
std::string translate_format(std::string_view template_text,
                             std::initializer_list<std::string_view> arguments);

// "45 seconds", "1 minute", "3 minutes" ... in the interface language; minutes round up.
std::string format_wait_duration(std::uint64_t seconds);

// The language menu's label of a settings value: "Deutsch", "English" or the translated
// "Automatic".
std::string format_language_label(std::string_view language);

}  // namespace quillmarsh
