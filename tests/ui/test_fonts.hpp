#pragma once
// Small TrueType and CFF fonts made for the tests, so that the font lookup can be given files
// whose characters, glyphs and faults are known on every target; and what the tests of
// characters look at in a frame.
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
    Parts,       // the square as a glyph made of another, placed by an offset (TrueType)
};

// How the outlines are stored: TrueType glyphs, or CFF charstrings (with hints and local and
// global subroutines), plain or keyed by CID with two font dicts and a selector of them.
enum class TestOutlines { TrueType, Cff, CidCff };

// A fault written into the font, each of a kind the font reader must never be given.
enum class TestFault {
    None,
    // TrueType
    SelfPart,           // the character's glyph is made of itself
    ManyPoints,         // its one contour claims 65535 points
    PartOutsideGlyf,    // it is made of a glyph whose location lies 15 MB past glyf
    PartByPoints,       // it is made of a glyph placed by matching points
    LastPointOffCurve,  // its last contour is one point off the curve
    BoxInsideOut,       // its box's left edge lies right of its right edge
    // CFF
    FdArrayFarOutside,   // the FDArray 400 MB on
    FdArrayInside,       // the FDArray at an INDEX at the table's end whose data runs 1 MB past it
    CharStringsOutside,  // the CharStrings 100 MB on
    PrivateOutside,      // the Private DICT from the table's last byte on
    SubrsOutside,        // the local subroutines 50 MB on
    FdSelectGap,         // the FDSelect's ranges start at glyph 2
    FdPastArray,         // the FDSelect gives glyph 1 the font dict 5 of 2
    HintMaskPastEnd,     // the charstring ends where its hint mask should be
    SubroutineNest,      // subroutines ten deep, each calling the next four times
    // both
    TinyHeight,  // a face 10 units high: its 1000-unit glyphs a hundred times the text's height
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
    TestOutlines outlines = TestOutlines::TrueType;
    TestFault fault = TestFault::None;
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
