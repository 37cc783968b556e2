#include "text/unicode_case.hpp"

#include <gtest/gtest.h>

namespace quillmarsh {
namespace {

TEST(LowerCaseUnicode, MapsEveryScriptTheSameOnEachTarget) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {"ABC xyz 09", "abc xyz 09"},
        {"ÖSTERREICH", "österreich"},
        {"ÄÖÜ ẞ ß", "äöü ß ß"},
        {"ΣΟΦΊΑ", "σοφία"},
        {"МОСКВА Ї", "москва ї"},
        {"ĄŁŹ Ÿ", "ąłź ÿ"},
        {"ＡＢＣ", "ａｂｃ"},
        {"İ", "i\xCC\x87"},       // the one mapping that grows
        {"K", "k"},               // Kelvin sign
        {"ǅ", "ǆ"},               // title case letter
        {"\xFF" "A\xC3", "\xFF" "a\xC3"},  // invalid bytes stay
        {"\xED\xA0\x80" "B", "\xED\xA0\x80" "b"},  // an encoded surrogate is not a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lower_case_unicode(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace quillmarsh
