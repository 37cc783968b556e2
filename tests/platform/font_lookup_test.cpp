// The host's font lookup through fontconfig (fonts-noto-cjk is installed by scripts/install-deps).
#include <gtest/gtest.h>

#include <set>

#include "platform/fs.hpp"
#include "platform/system_fonts.hpp"

namespace quillmarsh::platform {
namespace {

bool on_windows() { return path_separator() == '\\'; }

// Tests compare the bare file name, since the folder that holds the fonts may differ between
// systems.
std::string file_of(const SystemFont& font) { return file_name(font.path); }

TEST(HostFontLookup, HanAndHangulComeFromFontsThatExistEachFaceOnceBoldFirstWhenAskedFor) {
    if (on_windows()) GTEST_SKIP() << "the host's lookup; Windows asks the system's own font fallback";
    // One Han character and one Hangul syllable.
    for (char32_t c : {U'\u5C71', U'\uD55C'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        for (bool bold : {false, true}) {
            auto fonts = fonts_for_character(c, bold);
            ASSERT_FALSE(fonts.empty());
            EXPECT_LE(fonts.size(), 8u);
            // A .ttc file holds several faces, so a face is identified by path and index together.
            // The same path with another index is allowed; insert reports false only for an exact
            // repeat.
            std::set<std::pair<std::string, int>> faces;
            for (const auto& font : fonts) {
                EXPECT_TRUE(is_regular_file(font.path)) << font.path;
                EXPECT_TRUE(faces.insert({font.path, font.index}).second) << font.path << " twice";
            }
            EXPECT_EQ(file_of(fonts[0]), bold ? "NotoSansCJK-Bold.ttc" : "NotoSansCJK-Regular.ttc");
        }
    }
}

TEST(HostFontLookup, NothingForCharactersNoFontHasOrThatAreNone) {
    if (on_windows()) GTEST_SKIP() << "the host's lookup; Windows asks the system's own font fallback";
    // 0x110000 is one past the last Unicode code point, so it needs a cast: a character literal
    // cannot spell it. The last two are valid code points without an assigned character.
    for (char32_t c : {U'\0', static_cast<char32_t>(0x110000), U'\U0003FFFD', U'\U0010FFFD'}) {
        EXPECT_TRUE(fonts_for_character(c, false).empty()) << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace quillmarsh::platform
