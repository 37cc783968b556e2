// Every character is kept and drawn: characters beyond U+FFFF typed or pasted into the fields of
// the signed-out screens reach the record and the request as typed, and names in Greek, Cyrillic,
// Han and Hangul are drawn with glyphs of their own (Han and Hangul from the system's fonts).
#include <gtest/gtest.h>

#include "main_page.hpp"
#include "test_fonts.hpp"
#include "ui/fonts.hpp"

namespace quillmarsh {
namespace {

// U+1F600 (an emoji) and U+20000 (a Han character of the second plane), with text around them;
// U+E000, a private-use character such as an end-user-defined one in a name.
const std::string EMOJI = "\xF0\x9F\x98\x80";
const std::string RARE_HAN = "\xF0\xA0\x80\x80";
const std::string PRIVATE_USE = "\xEE\x80\x80";

// How the characters come in: from the window's back end one by one, or from the clipboard.
enum class Entry { Typed, Pasted };

using test::code_points;

class KeptCharactersTest : public test::MainPageTest, public ::testing::WithParamInterface<Entry> {
protected:
    void SetUp() override {
        MainPageTest::SetUp();
        app.core.screen = Screen::SignIn;
        ui.frames(2);
    }
    void enter(std::string_view field, const std::string& text) {
        SCOPED_TRACE(field);
        if (GetParam() == Entry::Typed) {
            ASSERT_TRUE(ui.type_characters(field, code_points(text)));
        } else {
            ASSERT_TRUE(ui.paste_into(field, text));
        }
    }
};

TEST_P(KeptCharactersTest, SignInSendsTheAddressAndPasswordAsTyped) {
    const std::string email = "ana" + EMOJI + "@" + RARE_HAN + ".test";
    const std::string password = EMOJI + " pw " + PRIVATE_USE + RARE_HAN;
    enter("##email", email);
    enter("##password", password);
    EXPECT_EQ(app.core.email, email);
    EXPECT_EQ(app.core.password, password);
    ASSERT_TRUE(ui.click("  Sign in  "));
    EXPECT_EQ(services.started, std::vector<std::string>{"sign_in " + email + "|" + password});
}

TEST_P(KeptCharactersTest, RegistrationSendsEveryFieldAsTypedAndTheSearchKeepsIt) {
    app.core.screen = Screen::CreateAccount;
    app.core.legal = Legal{};
    app.core.age_ok = true;
    app.core.beta_ok = true;
    ui.frames(2);
    const std::string email = EMOJI + "@example.test";
    const std::string name = "Ana " + EMOJI + PRIVATE_USE + RARE_HAN;
    const std::string password = EMOJI + RARE_HAN + "-secret";
    enter("##email", email);
    enter("##display_name", name);
    enter("##password", password);
    enter("##password_repeat", password);
    EXPECT_EQ(app.core.email, email);
    EXPECT_EQ(app.core.display_name, name);
    EXPECT_EQ(app.core.password, password);
    EXPECT_EQ(app.core.password_repeat, password);
    ASSERT_TRUE(ui.click("  Create account  "));
    ASSERT_EQ(pages.forms.size(), 1u);
    EXPECT_EQ(pages.forms[0].email, email);
    EXPECT_EQ(pages.forms[0].display_name, name);
    EXPECT_EQ(pages.forms[0].password, password);

    app.core.busy = false;
    ASSERT_TRUE(ui.click("##country"));
    ui.frame();  // the popup finds its place in its first frame
    enter("##country_search", RARE_HAN + EMOJI);
    EXPECT_EQ(app.core.country_search, RARE_HAN + EMOJI);
}

INSTANTIATE_TEST_SUITE_P(Entries, KeptCharactersTest, ::testing::Values(Entry::Typed, Entry::Pasted),
                         [](const auto& info) { return info.param == Entry::Typed ? "Typed" : "Pasted"; });

class DrawnScriptsTest : public test::MainPageTest, public ::testing::WithParamInterface<float> {
protected:
    DrawnScriptsTest() : MainPageTest(GetParam()) {}

    // Every character of the text has a glyph of its own in the faces it is drawn in, and none
    // of the last frame's glyphs is a replacement glyph.
    void expect_own_glyphs(const std::string& text) {
        EXPECT_EQ(test::replacement_glyphs_drawn(), 0);
        for (char32_t c : code_points(text)) {
            if (c == U' ') continue;
            for (ui::Font face : {ui::Font::Body, ui::Font::BodyStrong}) {
                EXPECT_TRUE(test::has_own_glyph(ui::font(face), c)) << static_cast<unsigned>(c);
            }
        }
    }
    // The name as the display name of the account bar ("Signed in as {}"), as a news card's
    // title and text, and as the title of a document on the registration screen.
    void expect_drawn_whole(const std::string& name) {
        SCOPED_TRACE(name);
        sign_in(name, "ana@example.test");
        Message card;
        card.id = "news-1";
        card.title = name;
        card.body = name;
        app.core.messages = {card};
        app.core.screen = Screen::Main;
        ui.frames(4);
        EXPECT_TRUE(ui.has("Signed in as " + name));
        EXPECT_TRUE(ui.shows(name));
        expect_own_glyphs(name);

        LegalDoc doc;
        doc.id = "terms";
        doc.title = name;
        doc.version = "1";
        app.core.legal = Legal{};
        app.core.pending_docs = {{doc, false}};
        app.core.screen = Screen::CreateAccount;
        ui.frames(4);
        EXPECT_TRUE(ui.has(name));
        expect_own_glyphs(name);
    }
};

TEST_P(DrawnScriptsTest, GreekAndCyrillicNamesDrawTheirOwnGlyphs) {
    for (const char* name : {"Ελένη Παπαδοπούλου", "Жанна Іваненко", "Ђорђе Љубичић"}) expect_drawn_whole(name);
}

// The glyphs come from the system's fonts: on the host fonts-noto-cjk, on Windows its own.
TEST_P(DrawnScriptsTest, HanAndHangulNamesDrawGlyphsOfTheSystemsFonts) {
    for (const char* name : {"山田 太郎", "한지민", "Жанна Ελένη 山田 한"}) expect_drawn_whole(name);
}

// A field draws what it holds, also before any other text shows it.
TEST_P(DrawnScriptsTest, AFieldDrawsItsTextWithGlyphsOfItsOwn) {
    const std::string name = "Жанна 山田 한";
    app.core.screen = Screen::CreateAccount;
    app.core.display_name = name;
    ui.frames(4);
    expect_own_glyphs(name);
    EXPECT_EQ(app.core.display_name, name);
}

INSTANTIATE_TEST_SUITE_P(Scales, DrawnScriptsTest, ::testing::Values(1.0f, 1.5f),
                         [](const auto& info) { return "percent" + std::to_string(static_cast<int>(info.param * 100)); });

}  // namespace
}  // namespace quillmarsh
