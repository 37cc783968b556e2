// The main screen through the headless harness: program rows with their sub-lines and selection,
// the footer's status line and language menu, the close request, and the per-frame notices.
#include "ui/program_list.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lang/lang.hpp"
#include "main/constants.hpp"
#include "main/control.hpp"
#include "platform/fs.hpp"
#include "platform/windows.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// Leaves exe and version empty, so the row reads "not installed" until a test fills them in.
ProgramEntry program(std::string id, std::string name) {
    ProgramEntry entry;
    entry.entry.id = std::move(id);
    entry.entry.name = std::move(name);
    return entry;
}

class MainScreenTest : public ::testing::Test {
protected:
    // The settings folder is redirected before the first frame, so that nothing touches the user's
    // own file. Two frames are drawn here, so a test can look items up from its first line.
    void SetUp() override {
        UI_GERMAN.store(false);
        env.set("APPDATA", dir.file("roaming"));
        app.programs.push_back(program("morvia", "Morvia"));
        app.programs.push_back(program("other", "Other"));
        // Draws with the fixture's own frame, so a test can set close_requested before a frame and
        // read cancel_close after it.
        ui.set_draw([this] { run_frame(app, ui.gui(), frame); });
        ui.frames(2);
    }
    std::string settings_file() const { return dir.file("roaming/Quillmarsh/launcher.json"); }

    // Members are destroyed in reverse order: the app goes first, while the harness, the recorded
    // services and the folder still exist.
    test::TempDir dir;
    test::EnvGuard env;
    test::RecordedServices services;
    test::UiHarness ui;
    ui::WindowFrame frame;
    LauncherApp app = test::make_test_app(Screen::Main);
};

TEST_F(MainScreenTest, SubLineIsTheFirstThatApplies) {
    struct Case {
        bool running;
        std::optional<std::string> exe;
        std::optional<std::string> version;
        const char* sub_line;
    };
    // Each row pins one step of the order. Running wins even without a path (row 1) and over a
    // known version (row 2); a version without a path still counts as not installed (row 3); a
    // path alone gives "installed", and only path and version together show the number.
    const std::vector<Case> cases = {
        {true, std::nullopt, std::nullopt, "running"},
        {true, "/apps/morvia", "2.1", "running"},
        {false, std::nullopt, "2.1", "not installed"},
        {false, "/apps/morvia", std::nullopt, "installed"},
        {false, "/apps/morvia", "2.1.0", "version 2.1.0"},
    };
    for (const auto& c : cases) {
        ProgramEntry entry = program("morvia", "Morvia");
        entry.running = c.running;
        entry.exe = c.exe;
        entry.version = c.version;
        EXPECT_EQ(program_sub_line(entry), c.sub_line);
    }
    // The sub-line comes back already translated. The second check proves that the German text
    // differs, as the first would also pass if translate() returned its input.
    UI_GERMAN.store(true);
    ProgramEntry missing = program("morvia", "Morvia");
    EXPECT_EQ(program_sub_line(missing), translate("not installed"));
    EXPECT_NE(program_sub_line(missing), "not installed");
    UI_GERMAN.store(false);
}

TEST_F(MainScreenTest, RowsShowNameAndSubLineAndAClickSelects) {
    EXPECT_TRUE(ui.shows("QUILLMARSH"));
    EXPECT_TRUE(ui.shows("Launcher"));
    EXPECT_TRUE(ui.shows("Apps"));
    EXPECT_TRUE(ui.shows("Morvia"));
    EXPECT_TRUE(ui.shows("not installed"));
    EXPECT_EQ(app.selected, 0u);
    // The second row: the item under the name "Other".
    const test::UiItem* other = ui.find("Other");
    ASSERT_TRUE(other);
    // The height tells that the rect found under the name is the whole row and not just the line
    // of text, so its centre is a fair place to click.
    EXPECT_NEAR(other->rect.GetHeight(), 46.0f, 0.5f);
    // The same three frames as click(), written out. The centre is read before the first of them,
    // because that frame replaces the items and leaves "other" dangling.
    ImGui::GetIO().MousePos = other->rect.GetCenter();
    ui.frame();
    ImGui::GetIO().MouseDown[0] = true;
    ui.frame();
    ImGui::GetIO().MouseDown[0] = false;
    ui.frame();
    EXPECT_EQ(app.selected, 1u);
}

// Which fills the side panel painted in the last frame.
bool side_panel_paints(ImU32 colour) {
    // Fills are read from the vertices of the last frame. A vertex keeps the colour as it was
    // given, before any blending, so a half-transparent fill can be compared exactly. A window
    // that was never made counts as not painted.
    ImGuiWindow* side = ImGui::FindWindowByName("apps");
    if (!side) return false;
    for (const ImDrawVert& vertex : side->DrawList->VtxBuffer) {
        if (vertex.col == colour) return true;
    }
    return false;
}

TEST_F(MainScreenTest, TheSelectedFillWinsOverTheHoverFill) {
    const ImU32 selected_fill = ui::to_u32(ACCENT_BLUE, 89);
    const ImU32 hover_fill = IM_COL32(52, 56, 65, 255);
    struct Case {
        std::size_t selected;
        const char* hovered;  // the name in the row under the pointer, or none
        bool selected_fill;
        bool hover_fill;
    };
    // With two programs, index 7 selects no row. Pointing at "Other" while row 0 is selected
    // paints both fills, on different rows; pointing at the selected row itself paints only the
    // selected one.
    const std::vector<Case> cases = {
        {0, "Other", true, true},
        {0, "Morvia", true, false},
        {1, "Other", true, false},
        {7, "Morvia", false, true},
        {7, nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << " " << (c.hovered ? c.hovered : "-"));
        app.selected = c.selected;
        // Parks the pointer outside the display for a frame, so that the hover of the case before
        // is gone.
        ImGui::GetIO().MousePos = ImVec2(-100, -100);
        ui.frame();
        if (c.hovered) {
            const test::UiItem* row = ui.find(c.hovered);
            ASSERT_TRUE(row);
            ImGui::GetIO().MousePos = row->rect.GetCenter();
        }
        // ImGui finds what lies under the pointer from the layout of the frame before, so the
        // fills are read after a second frame.
        ui.frames(2);
        EXPECT_EQ(side_panel_paints(selected_fill), c.selected_fill);
        EXPECT_EQ(side_panel_paints(hover_fill), c.hover_fill);
    }
}

TEST_F(MainScreenTest, WithoutProgramsOnlyTheHeadingsShow) {
    app.programs.clear();
    // In an empty list even index 0 is out of range, so the details area must cope with it.
    app.selected = 0;
    ui.frames(2);
    EXPECT_TRUE(ui.shows("Apps"));
    EXPECT_FALSE(ui.shows("Morvia"));
    EXPECT_FALSE(ui.has("details")) << "the details area is left out for an index outside the list";
}

TEST_F(MainScreenTest, StatusLineIsLookedUpWhenDrawn) {
    // Set while the language is still English; the switch comes after. The German text can appear
    // only if the lookup happens at drawing and not when the status is stored.
    app.status = "Program removed";
    UI_GERMAN.store(true);
    ui.frame();
    EXPECT_TRUE(ui.shows(translate("Program removed")));
    EXPECT_FALSE(ui.shows("Program removed"));
    app.status = "Morvia started";  // made from a template: shown as it is
    ui.frame();
    EXPECT_TRUE(ui.shows("Morvia started"));
    UI_GERMAN.store(false);
}

TEST_F(MainScreenTest, LanguageChangeWritesTheSettingsOnceTheSameValueNothing) {
    app.settings.language = "auto";
    ui.frame();
    // Opens the list by its raw label, as its shown label is empty, and clicks the entry. A failed
    // ASSERT in a lambda leaves only the lambda, so the test itself goes on with the checks after
    // the call.
    auto choose = [&](const std::string& label) {
        ASSERT_TRUE(ui.click("##language"));
        ui.frame();  // the popup lays itself out in its first frame
        // On failure the message lists the raw labels of the last frame, each in brackets, to show
        // what was drawn instead.
        ASSERT_TRUE(ui.has(label)) << label << [&] {
            std::string all;
            for (const auto& item : ui.items()) all += "[" + item.raw_label + "]";
            return all;
        }();
        ASSERT_TRUE(ui.click(label));
        ui.frame();
    };
    // Choosing "auto" while it is already set must leave the folder without a settings file.
    choose(format_language_label("auto"));
    EXPECT_FALSE(platform::path_exists(settings_file())) << "the same value writes nothing";

    choose("English");
    EXPECT_EQ(app.settings.language, "en");
    EXPECT_FALSE(UI_GERMAN.load());
    ASSERT_TRUE(platform::path_exists(settings_file()));
    EXPECT_NE(test::read_text(settings_file()).find("\"language\": \"en\""), std::string::npos);

    // Removing the file shows whether a later frame writes again: it must not.
    ASSERT_TRUE(platform::remove_file(settings_file()));
    ui.frames(3);
    EXPECT_FALSE(platform::path_exists(settings_file()));

    // The file was removed above, so finding "de" in it proves a fresh write for this change.
    choose("Deutsch");
    EXPECT_EQ(app.settings.language, "de");
    EXPECT_TRUE(UI_GERMAN.load());
    EXPECT_NE(test::read_text(settings_file()).find("\"language\": \"de\""), std::string::npos);
    UI_GERMAN.store(false);
}

TEST_F(MainScreenTest, EscapeClosesTheLanguageListWithoutChoosing) {
    // Starts from German, so that taking over the hovered "English" would show both in the setting
    // and as a written file.
    app.settings.language = "de";
    ui.frame();
    ASSERT_TRUE(ui.click("##language"));
    ui.frame();
    // The pointer rests on another choice, as when the user moved over the list.
    const auto* english = ui.find("English");
    ASSERT_TRUE(english);
    ui.hover("English");
    ui.press_escape();
    ui.frame();
    // press_escape() has already run two frames; the extra one gives the list time to disappear
    // from the recorded items.
    EXPECT_FALSE(ui.has("English")) << "the list is closed";
    EXPECT_EQ(app.settings.language, "de");
    EXPECT_FALSE(platform::path_exists(settings_file())) << "nothing was chosen, nothing written";
    UI_GERMAN.store(false);
}

TEST_F(MainScreenTest, MainLayoutAsksForNoSignedOutRepaint) {
    (void)ui::take_repaint_deadline();
    // The deadline left by the frames of SetUp was taken just before, so the one read next comes
    // from this frame alone.
    ui.frame();
    auto deadline = ui::take_repaint_deadline();
    ASSERT_TRUE(deadline);
    // The deadline is a point in time, so the wait is what remains of it now. The main screen must
    // leave more than 600 ms, the sign-in screen below less than 250 ms.
    EXPECT_GT(*deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(600));

    app.core.screen = Screen::SignIn;
    ui.frame();
    deadline = ui::take_repaint_deadline();
    ASSERT_TRUE(deadline);
    EXPECT_LT(*deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(250));
}

TEST_F(MainScreenTest, ProgramInstalledRemovesAChosenPathAndRefreshesTheEntry) {
    // "morvia" has a row in the list, "gone" has none. Both chosen paths must go, so the cleanup
    // may not depend on finding a program.
    app.settings.paths = {{"morvia", dir.file("old/morvia")}, {"gone", "x"}};
    app.programs[0].version = "1.0";
    // Both results wait in the channel and are handled in one frame, in the order sent; the status
    // therefore ends as "done", the later one.
    app.core.results_tx.send(InstallDone{std::string("Morvia 2.0 installed"), "morvia"});
    app.core.results_tx.send(InstallDone{std::string("done"), "gone"});
    ui.frame();
    EXPECT_EQ(app.status, "done");
    EXPECT_TRUE(app.settings.paths.empty());
    EXPECT_FALSE(app.programs[0].version) << "refreshed: the version is asked again";
    EXPECT_NE(test::read_text(settings_file()).find("\"paths\": {}"), std::string::npos);
}

// The counterpart of the test above: with no chosen path to remove, the status changes but no
// settings file appears.
TEST_F(MainScreenTest, ProgramInstalledWithoutAChosenPathSavesNothing) {
    app.core.results_tx.send(InstallDone{std::string("ok"), "morvia"});
    ui.frame();
    EXPECT_EQ(app.status, "ok");
    EXPECT_FALSE(platform::path_exists(settings_file()));
}

TEST_F(MainScreenTest, VersionAnswerIsTakenOnceAndNoneLeavesNoVersion) {
    VersionReceiver receiver;
    // The sender is taken before the receiver moves into the entry; the two stay connected, so the
    // answer still arrives there.
    VersionSender sender = receiver.sender();
    app.programs[0].exe = "/apps/morvia";
    app.programs[0].version_rx = std::move(receiver);
    ui.frame();
    EXPECT_TRUE(app.programs[0].version_rx) << "still waiting";
    sender.send(std::nullopt);
    ui.frame();
    // An empty answer also ends the wait: the receiver is dropped and the row falls back to
    // "installed", since the path is set.
    EXPECT_FALSE(app.programs[0].version_rx);
    EXPECT_FALSE(app.programs[0].version);
    EXPECT_TRUE(ui.shows("installed"));
}

// The close request: hidden while not quitting, closed when quitting.
TEST_F(MainScreenTest, CloseRequestHidesUnlessQuitting) {
    // A real window with the launcher's title, because the close request looks for the window to
    // hide by that title.
    auto window = platform::create_own_window(std::string(WINDOW_TITLE), true);
    ASSERT_TRUE(window);
    frame = {};
    frame.close_requested = true;
    ui.frame();
    EXPECT_TRUE(frame.cancel_close);
    // Hiding is asynchronous on Windows: the window's own thread carries it out.
    EXPECT_TRUE(test::wait_until([&] { return !platform::window_is_visible(window->id()); },
                                 std::chrono::seconds(5)));

    // Without a window of that title the close is still cancelled.
    window.reset();
    // A fresh frame clears cancel_close, so the next check can't pass on the earlier answer.
    frame = {};
    frame.close_requested = true;
    ui.frame();
    EXPECT_TRUE(frame.cancel_close);

    QUITTING.store(true);
    frame = {};
    frame.close_requested = true;
    ui.frame();
    EXPECT_FALSE(frame.cancel_close);
    // The flag is global and would make later tests in this process act as if the launcher were
    // quitting.
    QUITTING.store(false);
}

}  // namespace
}  // namespace quillmarsh
