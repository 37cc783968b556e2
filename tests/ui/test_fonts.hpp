#pragma once
// Small TrueType fonts made for the tests, so that the font lookup can be given files whose
// characters, glyphs and faults are known on every target; and what the tests of characters
// look at in a frame.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"

namespace quillmarsh::test {

enum class TestGlyph {
    Square,      // an outline: a square the size of a Han character of Noto Sans CJK
    Empty,       // a glyph without contours
    NoOutlines,  // no glyph table at all, as a font of colour pictures only
};

// How the character map is stored.
enum class TestMap {
    Groups,          // format 13: ranges onto one glyph
    Segments,        // format 4 (characters below U+FFFF), with a list of glyphs per segment
    SegmentsBeyond,  // the same, but the first segment's list lies past the end of the map
};

struct TestFont {
    std::vector<std::pair<char32_t, char32_t>> characters;  // inclusive ranges, all one glyph
    TestGlyph glyph = TestGlyph::Square;
    int advance = 1000;  // in font units of 1000 to the em
    int side = 1000;     // of the square, in font units
    TestMap map = TestMap::Groups;
};

// The bytes of a font file.
std::string make_test_font(const TestFont& shape);

// UTF-8 text from code points and back.
std::string utf8(std::u32string_view text);
std::u32string code_points(std::string_view utf8);

// How many glyphs the last frame of the current context drew as a face's replacement glyph.
int replacement_glyphs_drawn();
// Whether the face has a glyph of its own for `c`.
bool has_own_glyph(ImFont* face, char32_t c);

}  // namespace quillmarsh::test
