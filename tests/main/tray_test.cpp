/*
 * Checks the tray: which entries its menu offers, what its tooltip and icon are built from, and
 * what menu and icon events do. Most tests put events into the platform's queues and then call
 * handle_waiting_tray_events, so queueing and handling are exercised together; a few call
 * handle_tray_menu_event directly. The language flag and both queues outlive a single test, so the
 * fixture resets them. Effects are read from outside, through process ids, the sample program's
 * start records and window visibility, and polled where they may arrive late.
 */
#include <gtest/gtest.h>

#include "install/running_programs.hpp"
#include "lang/lang.hpp"
#include "main/constants.hpp"
#include "main/tray.hpp"
#include "platform/fs.hpp"
#include "platform/tray.hpp"
#include "platform/windows.hpp"
#include "support/program_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test::InstalledMorvia;

// The defaulted comparison lets EXPECT_EQ check a whole menu at once, so a wrong order or an extra
// entry fails as well as a wrong label.
struct Item {
    bool separator;
    std::string id;
    std::string label;
    bool operator==(const Item&) const = default;
};

std::vector<Item> items(const std::vector<platform::TrayMenuItem>& menu) {
    std::vector<Item> out;
    for (const auto& i : menu) out.push_back({i.separator, i.id, i.label});
    return out;
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        UI_GERMAN.store(false);
        // An event left over from an earlier test in this process would otherwise be handled by
        // this test's first handle_waiting_tray_events.
        while (platform::next_tray_menu_event()) {}
        while (platform::next_tray_icon_event()) {}
    }
    void TearDown() override {
        UI_GERMAN.store(false);
        // TearDown runs before the fixture's members are destroyed, so the program is ended and
        // waited for while morvia still exists.
        force_quit_program("morvia");
        EXPECT_TRUE(InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }));
    }
    InstalledMorvia morvia;
};

TEST_F(TrayTest, MenuWithTheProgramFound) {
    EXPECT_EQ(items(build_tray_menu(Settings{})), (std::vector<Item>{
                                                      {false, "open:morvia", "Open Morvia"},
                                                      {false, "close:morvia", "Close Morvia"},
                                                      {true, "", ""},
                                                      {false, "show", "Show the launcher"},
                                                      {false, "quit", "Quit the launcher"},
                                                  }));
    // The flag is read at each build: the same settings give German labels straight after the
    // store, while the ids stay the same.
    UI_GERMAN.store(true);
    // The literals are split after the escape because a hex escape takes in every hex digit behind
    // it: the "ff" of "ffnen" and the "e" of "en" would become part of the number.
    EXPECT_EQ(items(build_tray_menu(Settings{})), (std::vector<Item>{
                                                      {false, "open:morvia", "Morvia \xC3\xB6" "ffnen"},
                                                      {false, "close:morvia", "Morvia schlie\xC3\x9F" "en"},
                                                      {true, "", ""},
                                                      {false, "show", "Launcher anzeigen"},
                                                      {false, "quit", "Launcher beenden"},
                                                  }));
}

TEST_F(TrayTest, MenuWithoutAProgram) {
    // With the executable gone, both its open and its close entry drop out; the separator stays
    // and comes first.
    ASSERT_TRUE(platform::remove_file(morvia.exe));
    EXPECT_EQ(items(build_tray_menu(Settings{})), (std::vector<Item>{
                                                      {true, "", ""},
                                                      {false, "show", "Show the launcher"},
                                                      {false, "quit", "Quit the launcher"},
                                                  }));
    UI_GERMAN.store(true);
    EXPECT_EQ(items(build_tray_menu(Settings{})), (std::vector<Item>{
                                                      {true, "", ""},
                                                      {false, "show", "Launcher anzeigen"},
                                                      {false, "quit", "Launcher beenden"},
                                                  }));
}

TEST_F(TrayTest, TooltipIsTheWindowTitle) {
    platform::TrayIconBuilder builder;
    // The earlier text shows that the tooltip is replaced, not only filled in when empty.
    builder.tooltip = "earlier";
    set_tray_tooltip(builder);
    EXPECT_EQ(builder.tooltip, "Quillmarsh Launcher");
}

TEST_F(TrayTest, OpenStartsOnlyWhenNotRunning) {
    // Delivering only queues the id; nothing starts until the waiting events are handled.
    platform::deliver_tray_menu_event("open:morvia");
    handle_waiting_tray_events();
    // The process must exist as soon as the handler returns, so this is not polled. The start
    // record is written by the program itself and can come later, hence the wait below.
    auto first = running_program_pids("morvia");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    EXPECT_EQ(morvia.starts()[0]["args"], nlohmann::json::array());

    // Three ids handled in one go: a program that already runs, one that is not known, and one
    // without a known form. The unchanged pid list shows that the first process was neither
    // replaced nor joined by another.
    platform::deliver_tray_menu_event("open:morvia");
    platform::deliver_tray_menu_event("open:unknown");
    platform::deliver_tray_menu_event("something else");
    handle_waiting_tray_events();
    EXPECT_EQ(running_program_pids("morvia"), first);
    EXPECT_EQ(morvia.starts().size(), 1u);
}

TEST_F(TrayTest, OpenUsesTheChosenPathOfTheSettingsFile) {
    std::string chosen = platform::join_path(morvia.dir.file("chosen"), "morvia-app.exe");
    InstalledMorvia::copy_sample_program(chosen);
    Settings settings;
    settings.paths["morvia"] = chosen;
    // The handler is given only an id, so the chosen path can reach it only through the saved
    // settings.
    save_settings(settings);
    handle_tray_menu_event("open:morvia");
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    // The working folder tells the two copies apart: it is the folder of the chosen executable,
    // not that of the installed one.
    EXPECT_EQ(morvia.starts()[0]["cwd"], platform::parent_path(chosen));
}

TEST_F(TrayTest, CloseAsksTheProgramToClose) {
    if (!test::windows_available()) GTEST_SKIP() << "the sample program needs a display for its window";
    handle_tray_menu_event("close:morvia");  // nothing runs: nothing happens
    handle_tray_menu_event("open:morvia");
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    // A start record does not prove that the window is ready to be closed, so the request is sent
    // anew on each poll until the process is gone.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] {
        platform::deliver_tray_menu_event("close:morvia");
        handle_waiting_tray_events();
        return running_program_pids("morvia").empty();
    }));
    // However many requests the polling sent, the program counts one close.
    EXPECT_EQ(morvia.closed_count(), 1u);
}

TEST_F(TrayTest, OnlyALeftButtonReleaseRaisesTheWindow) {
    auto window = platform::create_own_window(std::string(WINDOW_TITLE), false);
    if (!window) GTEST_SKIP() << "no window can be made here";
    using Kind = platform::TrayIconEvent::Kind;
    using platform::ButtonState;
    using platform::MouseButton;
    // Each event differs from the accepted one, a Click of the Left button going Up, in at least
    // one field. All eight are handled before the window is looked at, so a single wrong match
    // would show it.
    for (auto event : {platform::TrayIconEvent{Kind::Click, MouseButton::Right, ButtonState::Up},
                       platform::TrayIconEvent{Kind::Click, MouseButton::Right, ButtonState::Down},
                       platform::TrayIconEvent{Kind::Click, MouseButton::Left, ButtonState::Down},
                       platform::TrayIconEvent{Kind::Click, MouseButton::Middle, ButtonState::Up},
                       platform::TrayIconEvent{Kind::DoubleClick, MouseButton::Left, ButtonState::Up},
                       platform::TrayIconEvent{Kind::Enter, MouseButton::Left, ButtonState::Up},
                       platform::TrayIconEvent{Kind::Move, MouseButton::Left, ButtonState::Up},
                       platform::TrayIconEvent{Kind::Leave, MouseButton::Left, ButtonState::Up}}) {
        platform::deliver_tray_icon_event(event);
    }
    handle_waiting_tray_events();
    EXPECT_FALSE(platform::window_is_visible(window->id()));

    platform::deliver_tray_icon_event({Kind::Click, MouseButton::Left, ButtonState::Up});
    handle_waiting_tray_events();
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return platform::window_is_visible(window->id()); }, 5s));
}

TEST_F(TrayTest, ShowRaisesTheWindow) {
    auto window = platform::create_own_window(std::string(WINDOW_TITLE), false);
    if (!window) GTEST_SKIP() << "no window can be made here";
    platform::deliver_tray_menu_event("show");
    handle_waiting_tray_events();
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return platform::window_is_visible(window->id()); }, 5s));
}

TEST_F(TrayTest, IconCanBeBuilt) {
    auto icon = build_tray_icon(Settings{});
    // Where the separator is a backslash, a missing icon skips the test; on other systems it is a
    // failure.
    if (!icon && platform::path_separator() == '\\') {
        GTEST_SKIP() << "no notification area here";
    }
    EXPECT_TRUE(icon);
}

TEST(TrayQueues, KeepTheirOrder) {
    // This test does not use the fixture, so it has to empty the shared queue itself.
    while (platform::next_tray_menu_event()) {}
    platform::deliver_tray_menu_event("a");
    platform::deliver_tray_menu_event("b");
    EXPECT_EQ(platform::next_tray_menu_event(), "a");
    EXPECT_EQ(platform::next_tray_menu_event(), "b");
    EXPECT_EQ(platform::next_tray_menu_event(), std::nullopt);
}

TEST(TrayImage, MustFillItsSize) {
    // The buffer needs four bytes for each pixel: 64 * 64 * 4 = 16384. One byte less is refused.
    // An empty buffer matches 0 by 0 exactly, so its refusal shows that a zero size is ruled out
    // on its own.
    EXPECT_TRUE(platform::make_tray_icon_image(std::vector<std::uint8_t>(64 * 64 * 4), 64, 64));
    EXPECT_FALSE(platform::make_tray_icon_image(std::vector<std::uint8_t>(64 * 64 * 4 - 1), 64, 64));
    EXPECT_FALSE(platform::make_tray_icon_image({}, 0, 0));
}

}  // namespace
}  // namespace quillmarsh
