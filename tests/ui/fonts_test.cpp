// Characters added to the font atlas as they are first drawn, with fonts made for the tests in
// place of the system's: which font gives them, what is skipped, and the bounds of the atlas.
#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"
#include "test_fonts.hpp"
#include "ui/style.hpp"

namespace quillmarsh {
namespace {

using test::TestFont;
using test::TestGlyph;
using test::TestOutlines;
using test::utf8;

// `count` characters from `first` on.
std::u32string run_of(char32_t first, std::size_t count) {
    std::u32string text;
    for (std::size_t i = 0; i < count; ++i) text.push_back(first + static_cast<char32_t>(i));
    return text;
}

// A test fills regular_fonts and bold_fonts, calls show() to draw a text in a regular and a bold
// face, and then asks has() which faces got a glyph. The lookup set here stands in for the
// system's and notes each question in asked, so tests can also check that no search took place.
class AddedCharactersTest : public ::testing::Test {
protected:
    explicit AddedCharactersTest(float scale = 1.0f) : ui(ImVec2(900, 600), scale) {}
    void SetUp() override {
        // The lists are read at the time of the call, so a test may change them between two show()
        // calls. Their order is the order of preference: several tests put a bad font first and
        // expect the next one to be used.
        ui::set_font_lookup([this](char32_t c, bool bold) {
            asked.push_back({c, bold});
            return bold ? bold_fonts : regular_fonts;
        });
        // The same text is drawn regular and strong, so a new character is wanted by both kinds of
        // faces at once.
        ui.set_draw([this] {
            ui::Panel panel("fonts", ImVec2(0, 0), ImGui::GetIO().DisplaySize, {20, 20, 20}, ui::Margins::all(8));
            ui::label(text);
            ui::strong(text);
        });
    }
    // The lookup holds a pointer to this fixture and is set outside it, so it has to be cleared
    // before the fixture is gone.
    void TearDown() override { ui::set_font_lookup({}); }
    // Writing a name again replaces the file's bytes; the 0 is the index of the face within the
    // file.
    platform::SystemFont font_file(const std::string& name, const std::string& bytes) {
        EXPECT_TRUE(platform::write_file(dir.file(name), bytes));
        return {dir.file(name), 0};
    }
    platform::SystemFont font_file(const std::string& name, const TestFont& shape) {
        return font_file(name, test::make_test_font(shape));
    }
    // Characters are added only once they have been drawn, so one frame is not enough: later
    // frames draw the text again with the new glyphs.
    void show(std::u32string_view shown, int frames = 3) {
        text = utf8(shown);
        ui.frames(frames);
    }
    // Counts regular and bold questions together, so a character looked up once for each gives 2.
    int asked_for(char32_t c) const {
        int times = 0;
        for (const auto& [code_point, bold] : asked) times += code_point == c;
        return times;
    }
    bool has(ui::Font face, char32_t c) const { return test::has_own_glyph(ui::font(face), c); }

    test::TempDir dir;
    std::vector<platform::SystemFont> regular_fonts, bold_fonts;
    std::vector<std::pair<char32_t, bool>> asked;
    std::string text;
    // Declared last, so it is destroyed first, while the text and the lists that its draw function
    // and the lookup use still exist.
    test::UiHarness ui;
};

TEST_F(AddedCharactersTest, FilesThatCannotBeReadOrOpenedAndColourOnlyFontsAreSkippedForTheNext) {
    const char32_t emoji = U'\U0001F600', other = U'\U0001F601';
    const std::string good = test::make_test_font({{{emoji, emoji}}});
    // All but the last entry must be passed over. The colour and empty fonts do map both
    // characters, so having a character in its map is not enough for a font to be chosen; it must
    // also have something to draw. The good font maps only the first of the two.
    regular_fonts = {
        {dir.file("missing.ttf"), 0},
        font_file("garbage.ttf", std::string(4000, '\x5A')),
        font_file("truncated.ttf", good.substr(0, good.size() * 2 / 3)),
        {font_file("good-as-collection.ttf", good).path, 3},  // no such face in it
        font_file("colour.ttf", {{{emoji, other}}, TestGlyph::NoOutlines}),
        font_file("empty.ttf", {{{emoji, other}}, TestGlyph::Empty}),
        font_file("good.ttf", good),
    };
    bold_fonts = regular_fonts;
    show(U"a\U0001F600b");
    EXPECT_TRUE(has(ui::Font::Body, emoji));
    EXPECT_TRUE(has(ui::Font::Size30Strong, emoji));
    EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
    EXPECT_TRUE(ui.shows(utf8(U"a\U0001F600b")));

    // Without a font that can draw it, the character stays the replacement glyph, and it is not
    // looked for again in the frames that follow.
    regular_fonts.pop_back();
    // Six frames instead of three give a repeated search the chance to show up in the count below.
    show(U"\U0001F601", 6);
    EXPECT_FALSE(has(ui::Font::Body, other));
    EXPECT_GT(test::replacement_glyphs_drawn(), 0);
    EXPECT_TRUE(ui.shows(utf8(U"\U0001F601"))) << "the text itself is kept";
    // The count covers both weights, so 1 means that after the first failed search the other
    // weight was not asked for either.
    EXPECT_EQ(asked_for(other), 1);
    EXPECT_EQ(asked_for(emoji), 2) << "once for the regular faces, once for the bold ones";
}

// A map of segments is read only where it points inside itself.
TEST_F(AddedCharactersTest, ACharacterMapPointingPastItsEndIsSkippedForAGoodOne) {
    // The first segment holds eight characters and U+4E03 lies in its middle, so its glyph has to
    // be worked out from the segment and not just matched at an end. The second segment holds a
    // single character.
    const std::vector<std::pair<char32_t, char32_t>> han = {{U'\u4E00', U'\u4E07'}, {U'\u5C71', U'\u5C71'}};
    // Both fonts claim the same characters and differ only in their map, and the one pointing past
    // its end comes first.
    regular_fonts = {font_file("beyond.ttf", {han, TestGlyph::Square, 1000, 1000, test::TestMap::SegmentsBeyond}),
                     font_file("segments.ttf", {han, TestGlyph::Square, 1000, 1000, test::TestMap::Segments})};
    show(U"\u4E03\u5C71");
    EXPECT_TRUE(has(ui::Font::Body, U'\u4E03'));
    EXPECT_TRUE(has(ui::Font::Body, U'\u5C71'));
    EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
}

// Outlines of each kind are drawn: a glyph made of another, and charstrings of CFF with hints
// and subroutines, plain or keyed by CID.
TEST_F(AddedCharactersTest, AGlyphOfPartsAndCffOutlinesAreDrawn) {
    const struct {
        const char* name;
        TestGlyph glyph;
        TestOutlines outlines;
    } cases[] = {
        {"parts.ttf", TestGlyph::Parts, TestOutlines::TrueType},
        {"plain.otf", TestGlyph::Square, TestOutlines::Cff},
        {"cid.otf", TestGlyph::Square, TestOutlines::CidCff},
    };
    char32_t c = U'\u5C71';
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // Only the regular list is filled. The strong face is still expected to have the glyph, so
        // the bold faces turn to the regular fonts when the bold lookup gives none.
        regular_fonts = {font_file(one.name, {{{c, c}}, one.glyph, 1000, 1000, test::TestMap::Groups, one.outlines})};
        show(std::u32string(1, c));
        for (ui::Font face : {ui::Font::Body, ui::Font::Size30Strong}) {
            const ImFontGlyph* glyph = ui::font(face)->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(glyph, nullptr);
            EXPECT_TRUE(glyph->Visible);
            // For a face of 14 pixels this is 14 * 1000 / 1448, about 9.7 pixels. The width shows
            // that the outline was really read and not merely that some glyph exists.
            EXPECT_NEAR(glyph->X1 - glyph->X0, ui::font(face)->FontSize * 1000 / 1448, 2.0f) << "the square";
        }
        EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
        // A character once added keeps its glyph, so each case needs a new one to make its own
        // font be read.
        ++c;
    }
}

// A font whose outlines the reader would read past, follow without end, or trip over is skipped
// for the next font. The characters are blank ones, which a face may give with a glyph that
// draws nothing: so a fault that leaves the glyph empty is in the way too.
TEST_F(AddedCharactersTest, AFontWithDamagedOutlinesIsSkippedForTheNext) {
    using test::TestFault;
    const struct {
        TestFault fault;
        TestOutlines outlines;
        const char* name;
    } cases[] = {
        {TestFault::SelfPart, TestOutlines::TrueType, "a glyph made of itself"},
        {TestFault::ManyPoints, TestOutlines::TrueType, "a contour of 65535 points"},
        {TestFault::PartOutsideGlyf, TestOutlines::TrueType, "a part outside glyf"},
        {TestFault::PartByPoints, TestOutlines::TrueType, "a part placed by points"},
        {TestFault::LastPointOffCurve, TestOutlines::TrueType, "a last contour of one point off the curve"},
        {TestFault::BoxInsideOut, TestOutlines::TrueType, "a box inside out"},
        {TestFault::TinyHeight, TestOutlines::TrueType, "a TrueType face 10 units high"},
        {TestFault::FdArrayFarOutside, TestOutlines::CidCff, "an FDArray 400 MB on"},
        {TestFault::FdArrayInside, TestOutlines::CidCff, "an FDArray running past the table"},
        {TestFault::CharStringsOutside, TestOutlines::Cff, "CharStrings 100 MB on"},
        {TestFault::PrivateOutside, TestOutlines::Cff, "a Private DICT past the table"},
        {TestFault::SubrsOutside, TestOutlines::CidCff, "local subroutines 50 MB on"},
        {TestFault::FdSelectGap, TestOutlines::CidCff, "an FDSelect without the glyph"},
        {TestFault::FdPastArray, TestOutlines::CidCff, "a font dict past the FDArray"},
        {TestFault::HintMaskPastEnd, TestOutlines::Cff, "a hint mask past the charstring"},
        {TestFault::SubroutineNest, TestOutlines::Cff, "subroutines calling 4^9 times"},
        {TestFault::TinyHeight, TestOutlines::CidCff, "a CFF face 10 units high"},
    };
    const char32_t first = U'\U000E0020';
    // Follows the table's length: its 17 rows give U+E0020 to U+E0030, so the good font covers a
    // new row without further change.
    const char32_t last = first + static_cast<char32_t>(std::size(cases)) - 1;
    const auto good = font_file("good.ttf", {{{first, last}}, TestGlyph::Square, 1400});
    char32_t c = first;
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // The damaged font maps just this case's character and comes first, so it is tried before
        // the good one. Its advance is 1000 against the good font's 1400, which is how the check
        // below tells them apart.
        regular_fonts = {font_file("damaged.otf", {{{c, c}}, TestGlyph::Square, 1000, 1000, test::TestMap::Groups,
                                                   one.outlines, one.fault}),
                         good};
        bold_fonts = regular_fonts;
        show(std::u32string(1, c));
        for (ui::Font face : {ui::Font::Body, ui::Font::BodyStrong}) {
            const ImFontGlyph* glyph = ui::font(face)->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(glyph, nullptr);
            // Visibility can't be tested on blank characters, so the advance has to name the font:
            // at 14 pixels the good one gives about 13.5 and the damaged one would give about 9.7.
            EXPECT_NEAR(glyph->AdvanceX, ui::font(face)->FontSize * 1400 / 1448, 0.01f) << "the good font's advance";
        }
        EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
        ++c;
    }
}

TEST_F(AddedCharactersTest, TheBoldFacesTakeTheBoldFontAndTheRegularOneWhereItHasNone) {
    const char32_t both = U'\u5C71', regular_only = U'\u7530';
    regular_fonts = {font_file("regular.ttf", {{{both, both}, {regular_only, regular_only}}})};
    // The bold font lacks U+7530, and the regular file stands behind it in the list, so that
    // character falls through to it.
    bold_fonts = {font_file("bold.ttf", {{{both, both}}, TestGlyph::Square, 1400}), regular_fonts[0]};
    show(U"\u5C71\u7530");
    // Dividing by the face's size makes faces of different sizes comparable, such as Size22Strong
    // with Size15.
    auto advance = [](ui::Font face, char32_t c) {
        ImFont* f = ui::font(face);
        return f->FindGlyphNoFallback(static_cast<ImWchar>(c))->AdvanceX / f->FontSize;
    };
    // The helper above follows the glyph pointer without a check, so the test must stop here if a
    // glyph is missing.
    ASSERT_TRUE(has(ui::Font::BodyStrong, both) && has(ui::Font::BodyStrong, regular_only));
    // The bold font's 1400 over the regular font's 1000 gives 1.4; a character taken from the same
    // file for both faces gives 1.0 further down.
    EXPECT_NEAR(advance(ui::Font::BodyStrong, both) / advance(ui::Font::Body, both), 1.4f, 0.05f);
    EXPECT_NEAR(advance(ui::Font::Size22Strong, both) / advance(ui::Font::Size15, both), 1.4f, 0.05f);
    EXPECT_NEAR(advance(ui::Font::BodyStrong, regular_only) / advance(ui::Font::Body, regular_only), 1.0f, 0.05f);
    EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
}

TEST_F(AddedCharactersTest, WhatTheEmbeddedFontsHaveBeyondTheBakedRangesComesFromThemWithoutALookup) {
    // Romanian s with a comma below, Vietnamese a with a dot below, polytonic Greek alpha.
    const std::u32string text32 = U"\u0219\u1EA1\u1F00";
    show(text32);
    for (char32_t c : text32) {
        EXPECT_TRUE(has(ui::Font::Body, c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(has(ui::Font::Size30Strong, c)) << static_cast<unsigned>(c);
    }
    // Every call of the lookup is noted, so an empty list proves that the embedded fonts alone
    // gave these characters.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
}

TEST_F(AddedCharactersTest, ANewScaleKeepsTheAddedCharacters) {
    regular_fonts = {font_file("han.ttf", {{{U'\u5C71', U'\u5C71'}}})};
    show(U"\u5C71");
    ASSERT_TRUE(has(ui::Font::Body, U'\u5C71'));
    const std::size_t asked_before = asked.size();
    ui::rescale_ui(1.5f);
    ui.frames(2);
    // Body is 14 pixels at scale 1, and 14 * 1.5 is 21, so the faces really were built anew and
    // the added character had to be drawn again at the new size.
    EXPECT_FLOAT_EQ(ui::font(ui::Font::Body)->FontSize, 21.0f);
    EXPECT_TRUE(has(ui::Font::Body, U'\u5C71'));
    EXPECT_TRUE(has(ui::Font::Size30Strong, U'\u5C71'));
    // The rebuild reuses what was found before and does not ask the lookup again.
    EXPECT_EQ(asked.size(), asked_before);
    EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
}

TEST_F(AddedCharactersTest, AFontThatWouldOverflowTheAtlasIsLeftOutAndWhatCameBeforeStays) {
    // One character for each stage: U+5C71 is added before the huge font appears, U+7530 in the
    // same round with it, and U+5DDD afterwards.
    const auto good = font_file("han.ttf", {{{U'\u5C71', U'\u5C71'}, {U'\u5DDD', U'\u5DDD'}, {U'\u7530', U'\u7530'}}});
    regular_fonts = {good};
    show(U"\u5C71");
    ASSERT_TRUE(has(ui::Font::Body, U'\u5C71'));

    // Squares thirty times the em: a few of them fill the largest atlas. In the same round a
    // character of the font used before.
    regular_fonts = {font_file("huge.ttf", {{{U'\u4E00', U'\u4EFF'}}, TestGlyph::Square, 1000, 30000}), good};
    show(U"Ab\u5C71\u7530" + run_of(U'\u4E00', 20));
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, ui::MAX_ATLAS_SIDE);
    EXPECT_LE(atlas.TexHeight, ui::MAX_ATLAS_SIDE);
    EXPECT_TRUE(has(ui::Font::Body, U'A'));
    // The good font doesn't have this character, so leaving out the huge font leaves it without a
    // glyph.
    EXPECT_FALSE(has(ui::Font::Body, U'\u4E00'));
    EXPECT_TRUE(has(ui::Font::Body, U'\u5C71')) << "a character added before stays";
    EXPECT_TRUE(has(ui::Font::Body, U'\u7530')) << "the round's character of a good font is added";
    EXPECT_TRUE(ui.shows("Ab")) << "the text is still drawn";

    show(U"\u5DDD");
    EXPECT_TRUE(has(ui::Font::Body, U'\u5DDD')) << "later characters are still added";
    EXPECT_TRUE(has(ui::Font::Body, U'\u5C71'));
}

// A larger scale where the added characters do not all fit keeps them for a scale where they do.
TEST_F(AddedCharactersTest, AScaleWhereTheAddedCharactersDoNotFitKeepsThemForTheNext) {
    // A square of 3000 units is about 29 pixels wide at 14 pixels. At scale 4 its sides are four
    // times as long, so the 64 characters take about sixteen times the area in every face.
    regular_fonts = {font_file("big.ttf", {{{U'\u4E00', U'\u4E3F'}}, TestGlyph::Square, 1000, 3000})};
    const std::u32string run = run_of(U'\u4E00', 64);
    show(run);
    std::size_t own = 0;
    for (char32_t c : run) own += has(ui::Font::Body, c);
    // All must fit at scale 1, or the same count at the end could not show that none was lost in
    // between.
    ASSERT_EQ(own, run.size());
    ui::rescale_ui(4.0f);
    ui.frames(2);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexHeight, ui::MAX_ATLAS_SIDE);
    // At this scale only the bound and the embedded glyphs are checked; how many added characters
    // fit is left open.
    EXPECT_TRUE(has(ui::Font::Body, U'A'));
    ui::rescale_ui(1.0f);
    ui.frames(2);
    own = 0;
    for (char32_t c : run) own += has(ui::Font::Body, c);
    EXPECT_EQ(own, run.size()) << "back at a scale where they fit, every one is there";
}

class AddedCharactersAtScaleTest : public AddedCharactersTest, public ::testing::WithParamInterface<float> {
protected:
    // The scale goes to the harness as it is constructed, so the first atlas is already built at
    // that scale.
    AddedCharactersAtScaleTest() : AddedCharactersTest(GetParam()) {}
};

TEST_P(AddedCharactersAtScaleTest, PastTheCapCharactersStayReplacementGlyphsAndTheAtlasWithinItsBound) {
    const std::size_t cap = ui::MAX_ADDED_CHARACTERS;
    regular_fonts = {font_file("han.ttf", {{{U'\u4E00', U'\u9FFF'}}})};
    // Forty more than the cap, all of them within the font's range, so a missing glyph comes from
    // a limit and not from the font.
    const std::u32string first = run_of(U'\u4E00', cap + 40);
    show(first);
    std::size_t own = 0;
    for (char32_t c : first) own += has(ui::Font::Body, c);
    // Up to scale 2 the number of characters is what stops the adding. At scale 3 the glyphs fill
    // the atlas first, so the count ends below the cap.
    if (GetParam() <= 2.0f) {
        EXPECT_EQ(own, cap);
    } else {
        EXPECT_GT(own, cap / 4) << "fewer fit at a larger scale, but not none";
        EXPECT_LT(own, cap);
    }
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, ui::MAX_ATLAS_SIDE);
    EXPECT_LE(atlas.TexHeight, ui::MAX_ATLAS_SIDE);
    EXPECT_TRUE(has(ui::Font::Body, U'A')) << "the embedded faces are all there";
    // Shows the end of the run alone, so the replacement glyphs counted are those of the
    // characters that were left out.
    show(first.substr(first.size() - 40));
    EXPECT_GT(test::replacement_glyphs_drawn(), 0) << "the last ones, past the cap";

    // More new characters neither grow the atlas nor are looked for.
    const int width = atlas.TexWidth, height = atlas.TexHeight;
    const std::size_t asked_before = asked.size();
    // Starts right behind the first run, so none of these 60 characters has been drawn or looked
    // up before.
    show(run_of(U'\u4E00' + static_cast<char32_t>(cap + 40), 60));
    EXPECT_EQ(atlas.TexWidth, width);
    EXPECT_EQ(atlas.TexHeight, height);
    // This holds at scale 3 too, where fewer than cap characters were added: a full atlas ends the
    // lookups just as the cap does.
    EXPECT_EQ(asked.size(), asked_before);
    EXPECT_FALSE(has(ui::Font::Body, U'\u4E00' + static_cast<char32_t>(cap + 40)));
}

// GoogleTest allows only letters, digits and underscores in these names, so 1.5 becomes
// "percent150" instead of a number with a point.
INSTANTIATE_TEST_SUITE_P(Scales, AddedCharactersAtScaleTest, ::testing::Values(1.0f, 1.5f, 2.0f, 3.0f),
                         [](const auto& info) { return "percent" + std::to_string(static_cast<int>(info.param * 100)); });

}  // namespace
}  // namespace quillmarsh
