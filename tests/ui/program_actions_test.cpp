// The details page's actions on a real program: the sample program installed as Morvia is
// launched, asked to close, launched again and ended, with the page following each step.
#include <chrono>

#include "install/running_programs.hpp"
#include "main_page.hpp"
#include "support/program_fixture.hpp"
#include "ui/details_page.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;

class ProgramActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::windows_available()) GTEST_SKIP() << "the sample program needs a display for its window";
        UI_GERMAN.store(false);
        set_starts_blocked_reason(std::nullopt);
        ProgramEntry entry;
        entry.entry = *find_catalogue_entry("morvia");
        entry.entry.icon = {};
        entry.exe = morvia.exe;
        entry.version = "1.4.2";
        app.programs.push_back(std::move(entry));
        ui.set_draw([this] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
        });
        ui.frames(2);
    }
    void TearDown() override {
        force_quit_program("morvia");
        (void)test::InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }, 10s);
    }
    bool enabled(std::string_view label) {
        const auto* item = ui.find(label);
        EXPECT_TRUE(item) << label;
        return item && !item->disabled;
    }
    // Frames until the page shows the program as running (or not).
    bool shows_running(bool running) {
        return test::InstalledMorvia::wait_until([&] {
            ui.frame();
            return ui.has(running ? "  Running  " : "  Launch  ");
        }, 20s);
    }

    test::InstalledMorvia morvia;
    test::RecordedServices services;
    test::RecordedPages pages;
    test::UiHarness ui{ImVec2(1000, 1400)};
    LauncherApp app = test::make_test_app(Screen::Main);
};

TEST_F(ProgramActionsTest, LaunchCloseLaunchAndForceQuit) {
    EXPECT_TRUE(enabled("Uninstall"));
    ASSERT_TRUE(ui.click("  Launch  "));
    EXPECT_EQ(app.status, "Morvia started");
    ASSERT_TRUE(shows_running(true));
    EXPECT_FALSE(enabled("  Running  "));
    EXPECT_FALSE(enabled("Uninstall")) << "not while the program runs";
    ASSERT_TRUE(test::InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    EXPECT_TRUE(morvia.starts()[0]["launcher"].is_string()) << "started with QUILLMARSH_LAUNCHER";

    // On Windows the program's window appears a moment after the start: ask until it has one.
    EXPECT_TRUE(test::InstalledMorvia::wait_until([&] {
        if (ui.has("Close")) {
            EXPECT_TRUE(ui.click("Close"));
            EXPECT_EQ(app.status, "Morvia was asked to close");
        }
        return morvia.closed_count() == 1;
    }, 20s));
    ASSERT_TRUE(shows_running(false));
    EXPECT_FALSE(ui.has("Force quit"));

    ASSERT_TRUE(ui.click("  Launch  "));
    ASSERT_TRUE(shows_running(true));
    ASSERT_TRUE(ui.click("Force quit"));
    EXPECT_EQ(app.status, "Morvia was ended");
    ASSERT_TRUE(shows_running(false));
    EXPECT_EQ(morvia.closed_count(), 1u) << "ended, not asked";
}

}  // namespace
}  // namespace quillmarsh
