// The launcher-update banner and the news cards through the headless harness.
#include "ui/message_cards.hpp"

#include <chrono>

#include "install/launcher_update.hpp"
#include "main/settings.hpp"
#include "main_page.hpp"
#include "ui/app.hpp"
#include "ui/fonts.hpp"

namespace quillmarsh {
namespace {

// Checks what a drawn frame leaves behind after a test has changed app.core: which texts are
// there, whether a button is enabled, how large a text is. Clicks run back through the page into
// app, while pages records the jobs and links they would start, so nothing is downloaded or
// opened. Time comes from services.now, which lets a test sit exactly on a start or end second.
// The banner's status text is kept outside the fixture, so it is emptied both before and after a
// test. New state shows only once another frame is drawn.
constexpr const char* DOWNLOAD = "Download and check";

// Builds the server's offer of a launcher release. The checksum is a filler of the right length
// for SHA-256 in hex, 64 digits; the tests here vary just the version and the address.
Control offering(std::string latest, std::string installer_url) {
    Control control;
    control.launcher.latest = std::move(latest);
    control.launcher.installer_url = std::move(installer_url);
    control.launcher.sha256 = std::string(64, 'a');
    return control;
}

// A zero in from or until means no limit on that side, so the defaults give a message that shows
// at any time.
Message message(std::string id, std::string title, std::uint64_t from = 0, std::uint64_t until = 0) {
    Message m;
    m.id = std::move(id);
    m.title = std::move(title);
    // Reads m.title, not title: the parameter was moved from on the line before.
    m.body = "Body of " + m.title;
    m.from = from;
    m.until = until;
    return m;
}

class MessageCardsTest : public test::MainPageTest {
protected:
    // The base fixture is set up first and torn down last, so the status is reset while the base's
    // own state is still in place.
    void SetUp() override {
        MainPageTest::SetUp();
        set_launcher_update_status("");
    }
    void TearDown() override {
        set_launcher_update_status("");
        MainPageTest::TearDown();
    }
    // How soon the page asked to be drawn again, after one frame.
    std::chrono::milliseconds repaint_wait() {
        (void)ui::take_repaint_deadline();
        // A deadline left by earlier frames was dropped just before, so the one taken next belongs
        // to this frame. The wait is counted from after the frame and cut to whole milliseconds,
        // so it comes out a little shorter than what the page asked for.
        ui.frame();
        auto deadline = ui::take_repaint_deadline();
        EXPECT_TRUE(deadline);
        return std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    }
};

TEST_F(MessageCardsTest, TheBannerNeedsANewerLauncherAndAnInstaller) {
    struct Case {
        const char* latest;
        const char* url;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"0.1.10", "https://example.test/setup.exe", true},
        {"0.1.3", "https://example.test/setup.exe", false},
        {"0.1.2", "https://example.test/setup.exe", false},
        {"0.1.10", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latest + std::string(" ") + c.url);
        app.core.control = offering(c.latest, c.url);
        ui.frames(2);
        EXPECT_EQ(ui.has(test::cat({"Launcher ", c.latest, " is available."})), c.shown);
        EXPECT_EQ(ui.has(DOWNLOAD), c.shown);
    }
    // With no control data at all the banner has to go too, not just with an offer that is too
    // old.
    app.core.control.reset();
    ui.frame();
    EXPECT_FALSE(ui.has(DOWNLOAD));
}

// Follows one download from idle through busy to done. The button is locked by the status text:
// the test moves the job on by setting that text alone, and the page repaints quickly (at most 300
// ms) while busy and slowly (at least 400 ms) otherwise.
TEST_F(MessageCardsTest, AClickMarksTheJobBusyAtOnceSoASecondClickStartsNothing) {
    app.core.control = offering("0.1.10", "https://example.test/setup.exe");
    ui.frames(2);
    EXPECT_TRUE(enabled(DOWNLOAD));
    EXPECT_GE(repaint_wait().count(), 400) << "no quick repaint while idle";
    ASSERT_TRUE(ui.click(DOWNLOAD));
    EXPECT_EQ(pages.started, std::vector<std::string>{"launcher_update 0.1.10"});
    // The status is already set when the click returns, before the job reports anything. That
    // closes the gap in which a second click could start the job again.
    EXPECT_EQ(launcher_update_status(), "Downloading ...");
    ui.frame();
    EXPECT_FALSE(enabled(DOWNLOAD)) << "the frame after the click";
    EXPECT_TRUE(ui.has("Downloading ..."));
    EXPECT_LE(repaint_wait().count(), 300);
    // The click finds the button although it is disabled, so it returns true; the proof is that
    // the list of started jobs still has one entry.
    ASSERT_TRUE(ui.click(DOWNLOAD));
    EXPECT_EQ(pages.started.size(), 1u);
    set_launcher_update_status("Checking ...");
    UI_GERMAN.store(true);
    ui.frame();
    EXPECT_TRUE(ui.has(translate("Checking ...")));
    // Makes sure a German text exists. Without it the check above would also pass if the page drew
    // the English status unchanged.
    EXPECT_NE(translate("Checking ..."), "Checking ...");
    UI_GERMAN.store(false);
    set_launcher_update_status("Checked and saved: C:\\Downloads\\quillmarsh-launcher-0.1.10.exe");
    ui.frame();
    EXPECT_TRUE(enabled(DOWNLOAD));
    EXPECT_TRUE(ui.has("Checked and saved: C:\\Downloads\\quillmarsh-launcher-0.1.10.exe"));
    EXPECT_GE(repaint_wait().count(), 400);
}

// Width of the text on a single line: the wrap width of 0 turns wrapping off, and FLT_MAX sets no
// limit. The end pointer is passed, so the length comes from the string.
float body_width(const std::string& text) {
    ImFont* face = ui::font(ui::Font::Body);
    return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Each case picks a line width from measured text, so the expected breaks hold for the loaded
// font. In the first case the line has room up to "launcher-0." plus 2 pixels, so the whole path
// moves to a second line; in the second only the file name fits, which gives three lines.
TEST_F(MessageCardsTest, TheStatusLineWrapsAtSpacesOnlyAndKeepsTheFileNameWhole) {
    const std::string path = "C:\\Users\\ana\\Downloads\\";
    const std::string file = "quillmarsh-launcher-0.1.10.exe";
    const std::string saved = "Checked and saved: " + path + file;
    const std::string long_word = "Not installed: " + std::string(120, 'w');
    struct Case {
        const char* what;
        std::string status;
        float width;                     // of the line
        std::vector<std::string> lines;  // as drawn; none: only "no wider than the line"
    };
    const std::vector<Case> cases = {
        // The toolkit's own wrap would break after "0.": here the file name goes whole below.
        {"after the spaces", saved, body_width("Checked and saved: " + path + "quillmarsh-launcher-0.") + 2.0f,
         {"Checked and saved:", path + file}},
        // A path longer than the line breaks after a folder, so the file name stays whole.
        {"inside the path", saved, body_width(file) + 2.0f, {"Checked and saved:", path, file}},
        {"inside a long word", long_word, 200.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherRelease release;
        release.latest = "0.1.10";
        ui.set_draw([&] {
            // The panel is wider than the line by its two margins of 28, which leaves exactly
            // c.width for the text.
            ui::Panel panel("banner", ImVec2(0, 0), ImVec2(c.width + 2 * 28.0f, 600), MAIN_BACKGROUND,
                            ui::Margins::all(28.0f));
            draw_launcher_update_banner(release, false, c.status);
        });
        ui.frames(2);
        // The item keeps the whole status as its label, however many lines it is drawn on.
        const auto* text = ui.find(c.status);
        ASSERT_TRUE(text);
        // The toolkit rounds a text's width up to a whole pixel.
        EXPECT_LE(text->rect.GetWidth(), std::ceil(c.width));
        if (c.lines.empty()) continue;
        float widest = 0.0f;
        for (const auto& line : c.lines) widest = std::max(widest, body_width(line));
        // The box is as wide as its widest line, without the space at a break: the expected line
        // is "Checked and saved:" with nothing after the colon. Its height is the line count times
        // the font size, with no extra gap between lines.
        EXPECT_EQ(text->rect.GetWidth(), std::ceil(widest));
        EXPECT_FLOAT_EQ(text->rect.GetHeight(), c.lines.size() * ui::font(ui::Font::Body)->FontSize);
    }
}

// The limits are tested one second to either side of now: a message starting or ending at now
// shows, one that ended at now - 1 or starts at now + 1 does not.
TEST_F(MessageCardsTest, FromAndUntilAreInclusive) {
    const std::uint64_t now = static_cast<std::uint64_t>(services.now);
    app.core.messages = {message("a", "From now", now), message("b", "Until now", 0, now),
                         message("c", "Ended a second ago", 0, now - 1), message("d", "From next second", now + 1),
                         message("e", "Always", 0, 0)};
    ui.frames(2);
    EXPECT_TRUE(ui.has("From now"));
    EXPECT_TRUE(ui.has("Until now"));
    EXPECT_FALSE(ui.has("Ended a second ago"));
    EXPECT_FALSE(ui.has("From next second"));
    EXPECT_TRUE(ui.has("Always"));
    EXPECT_TRUE(ui.has("Body of Always"));
}

// HALF is the first value a signed 64-bit number cannot hold. Compared as signed, TOP would be -1
// and HALF a large negative number, so "Never ends" would be over and "Starts at 2^63" would have
// begun.
TEST_F(MessageCardsTest, FromAndUntilCountOverTheWholeUnsignedRange) {
    constexpr std::uint64_t TOP = UINT64_MAX;
    constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
    app.core.messages = {message("a", "Never ends", 0, TOP), message("b", "Ends after 2^63", 0, HALF),
                         message("c", "Starts at 2^63", HALF), message("d", "Starts at the top", TOP)};
    ui.frames(2);
    EXPECT_TRUE(ui.has("Never ends"));
    EXPECT_TRUE(ui.has("Ends after 2^63"));
    EXPECT_FALSE(ui.has("Starts at 2^63"));
    EXPECT_FALSE(ui.has("Starts at the top"));
    // A clock before 1970 counts as 0: only the messages without a start show.
    services.now = -5;
    ui.frame();
    EXPECT_TRUE(ui.has("Never ends"));
    EXPECT_FALSE(ui.has("Starts at 2^63"));
}

// The first and third messages share the id m1, so hiding the third must take the first along,
// while m1 is stored just once.
TEST_F(MessageCardsTest, HidingHidesEveryCardWithThatIdAndSurvivesARestart) {
    app.core.messages = {message("m1", "First"), message("m2", "Second"), message("m1", "Third")};
    ui.frames(2);
    ASSERT_TRUE(ui.has("First"));
    ui.hover("x");
    EXPECT_TRUE(ui.has("Hide this message"));
    ASSERT_TRUE(ui.click("x"));  // the last card's
    ui.frame();
    EXPECT_FALSE(ui.has("First"));
    EXPECT_FALSE(ui.has("Third"));
    EXPECT_TRUE(ui.has("Second"));
    // The hidden id has to reach the running core, the settings in memory and the settings read
    // back by load_settings(); the restart below is built from the last of these.
    EXPECT_EQ(app.core.dismissed, std::vector<std::string>{"m1"});
    EXPECT_EQ(app.settings.dismissed, std::vector<std::string>{"m1"});
    EXPECT_EQ(load_settings().dismissed, std::vector<std::string>{"m1"});
    AppCore restarted = create_app_core(load_settings().dismissed);
    restarted.messages = app.core.messages;
    VisibleMessages walk(restarted.messages, restarted.dismissed, static_cast<std::uint64_t>(services.now));
    auto first = walk.next_visible_message();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "m2");
    EXPECT_FALSE(walk.next_visible_message());
}

// Just the exact lower-case words "warning" and "critical" get their own colour; other spellings,
// an empty level and unknown words fall back to the accent blue.
TEST_F(MessageCardsTest, ColoursByLevelAreCaseSensitive) {
    struct Case {
        const char* level;
        ui::Rgb colour;
    };
    const std::vector<Case> cases = {{"warning", WARNING_ORANGE}, {"critical", ERROR_RED}, {"Warning", ACCENT_BLUE},
                                     {"CRITICAL", ACCENT_BLUE},   {"", ACCENT_BLUE},       {"info", ACCENT_BLUE}};
    for (const auto& c : cases) {
        ui::Rgb got = message_colour(c.level);
        EXPECT_TRUE(got.r == c.colour.r && got.g == c.colour.g && got.b == c.colour.b) << c.level;
    }
}

TEST_F(MessageCardsTest, MoreOpensOnlyWebLinksAndOutsideTextsStayText) {
    // The title holds printf and brace placeholders and "##", after which ImGui normally hides a
    // label's text. It must be drawn as it stands.
    Message web = message("w", "%s%n {} ##x");
    web.url = "HTTPS://example.test/news";
    Message local = message("f", "Local");
    // This card gets a "More" too, but clicking it must hand nothing to the system.
    local.url = "file:///C:/Windows/System32/calc.exe";
    Message bare = message("n", "");
    app.core.messages = {web, local, bare};
    ui.frames(2);
    EXPECT_TRUE(ui.has("%s%n {} ##x"));
    std::size_t more = 0;
    for (const auto& item : ui.items()) more += item.label == "More";
    EXPECT_EQ(more, 2u) << "the card without a link has none";
    std::size_t hide = 0;
    for (const auto& item : ui.items()) hide += item.label == "x";
    EXPECT_EQ(hide, 3u) << "an empty title keeps its row and x";
    // Both links are named "More"; click each by its place.
    std::vector<ImVec2> places;
    for (const auto& item : ui.items()) {
        if (item.label == "More") places.push_back(item.rect.GetCenter());
    }
    // Move, press and release each get a frame of their own, because ImGui sees a click as a
    // change of the button state between frames, and a button reacts on release.
    for (ImVec2 at : places) {
        ImGui::GetIO().MousePos = at;
        ui.frame();
        ImGui::GetIO().MouseDown[0] = true;
        ui.frame();
        ImGui::GetIO().MouseDown[0] = false;
        ui.frame();
    }
    EXPECT_EQ(pages.links, std::vector<std::string>{"HTTPS://example.test/news"});
}

}  // namespace
}  // namespace quillmarsh
