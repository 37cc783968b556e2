// The system's fonts for characters that the embedded fonts lack. Each answer is checked with the
// font reader that the atlas uses: the file must be there, parse, and hold the glyph.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "imstb_truetype.h"

#include "platform/fs.hpp"
#include "platform/system_fonts.hpp"

namespace quillmarsh::platform {
namespace {

// Empty when the file cannot be read.
const std::string& file_bytes(const std::string& path) {
    static std::map<std::string, std::string> read;
    auto [at, added] = read.try_emplace(path);
    if (added) {
        if (auto bytes = read_file(path)) at->second = std::move(*bytes);
    }
    return at->second;
}

struct Face {
    stbtt_fontinfo info{};
    int weight = 0;  // OS/2 usWeightClass; 0 when the table is missing
};

// The face as the atlas reads it; none when the file is missing or does not parse.
std::optional<Face> open_face(const SystemFont& font) {
    const auto& data = file_bytes(font.path);
    if (data.empty()) return std::nullopt;
    auto bytes = reinterpret_cast<const unsigned char*>(data.data());
    int offset = stbtt_GetFontOffsetForIndex(bytes, font.index);
    if (offset < 0) return std::nullopt;
    Face face;
    if (!stbtt_InitFont(&face.info, bytes, offset)) return std::nullopt;
    stbtt_uint32 os2 = stbtt__find_table(face.info.data, static_cast<stbtt_uint32>(offset), "OS/2");
    if (os2 != 0 && os2 + 6 <= data.size()) face.weight = ttUSHORT(face.info.data + os2 + 4);
    return face;
}

#ifdef _WIN32
// The system's font folder, in lower case.
std::string windows_font_folder() {
    wchar_t folder[MAX_PATH] = L"";
    UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::string out;
    for (const wchar_t* c = folder; *c; ++c) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c < 128 ? *c : '?')));
    return out + "\\fonts\\";
}

bool in_font_folder(const std::string& path) {
    std::string lower;
    for (char c : path) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !windows_font_folder().empty() && lower.rfind(windows_font_folder(), 0) == 0;
}
#endif

// Windows always has a font service; the host's may be missing, and then finds nothing.
#ifdef _WIN32
#define REQUIRE_FOUND(fonts) ASSERT_FALSE((fonts).empty())
#else
#define REQUIRE_FOUND(fonts) \
    if ((fonts).empty()) GTEST_SKIP() << "the host's font service finds no font"
#endif

TEST(SystemFonts, HanAndHangulComeFromFilesThatHaveTheirGlyphs) {
    for (char32_t c : {U'\u5C71', U'\uD55C'}) {
        for (bool bold : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(c) << (bold ? " bold" : ""));
            auto fonts = fonts_for_character(c, bold);
            REQUIRE_FOUND(fonts);
            EXPECT_LE(fonts.size(), 8u);
#ifdef _WIN32
            // The system's own fonts lead, as on a Windows with such fonts (the test prefix
            // holds Noto Sans CJK in its font folder).
            EXPECT_TRUE(in_font_folder(fonts.front().path)) << fonts.front().path;
#endif
            std::set<std::pair<std::string, int>> seen;
            for (const auto& font : fonts) {
                SCOPED_TRACE(font.path + " #" + std::to_string(font.index));
                EXPECT_TRUE(seen.emplace(font.path, font.index).second) << "listed twice";
                auto face = open_face(font);
                ASSERT_TRUE(face) << "missing or unreadable";
                EXPECT_NE(stbtt_FindGlyphIndex(&face->info, static_cast<int>(c)), 0);
            }
        }
    }
}

TEST(SystemFonts, BoldLeadsWithABoldFaceWhereThereIsOne) {
    auto bold = fonts_for_character(U'\u5C71', true);
    auto regular = fonts_for_character(U'\u5C71', false);
    REQUIRE_FOUND(bold);
    REQUIRE_FOUND(regular);
    auto weight = [](const SystemFont& font) {
        auto face = open_face(font);
        return face ? face->weight : 0;
    };
    bool any_bold = false;
    for (const auto& font : bold) any_bold = any_bold || weight(font) >= 600;
#ifdef _WIN32
    // The test prefix holds the bold face of Noto Sans CJK, as Windows holds its own.
    EXPECT_TRUE(any_bold);
#endif
    if (any_bold) {
        EXPECT_GE(weight(bold.front()), 600) << bold.front().path << " #" << bold.front().index;
    }
    EXPECT_LT(weight(regular.front()), 600) << regular.front().path << " #" << regular.front().index;
}

// A code point that no font has, or none at all: nothing, or only fonts the atlas can read.
TEST(SystemFonts, NoCharacterNoFont) {
    for (char32_t c : {U'\U0010FFFD', char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(c));
        for (bool bold : {false, true}) {
            auto fonts = fonts_for_character(c, bold);
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0) {
                EXPECT_TRUE(fonts.empty());
            }
            for (const auto& font : fonts) EXPECT_TRUE(open_face(font)) << font.path;
        }
    }
}

}  // namespace
}  // namespace quillmarsh::platform
