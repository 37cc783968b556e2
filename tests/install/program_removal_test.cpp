// Removing an installed program: the add-on removal run in its variants, and the deletion
// through a tombstone that never follows links.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "install/install_tree.hpp"
#include "install/program_removal.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/program_fixture.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using platform::join_path;
using Clock = std::chrono::steady_clock;

// Works on a freshly installed sample program. The helpers read the outcome back from disk, from
// the start records and the apps folder, so a test does not rest on the return text of
// remove_program alone.
struct Removal : ::testing::Test {
    test::InstalledMorvia morvia;
    std::string program_folder() const { return join_path(apps_folder(), "morvia"); }
    // Picks the start records whose argument list is exactly the one removal flag. An ordinary
    // start, such as the one in the folder-in-use test, has other arguments and is not counted.
    std::vector<nlohmann::json> removal_runs() const {
        std::vector<nlohmann::json> out;
        for (auto& start : morvia.starts()) {
            if (start["args"] == nlohmann::json::array({"--remove-blender-addon"})) out.push_back(start);
        }
        return out;
    }
    // Passes over names that is_allowed_name refuses, and treats a listing that fails like an
    // empty folder. A test that must see the folder truly empty has to check the listing itself.
    bool apps_holds_only_non_programs() const {
        auto names = platform::list_directory(apps_folder());
        for (const auto& name : names ? *names : std::vector<std::string>{}) {
            if (is_allowed_name(name)) return false;
        }
        return true;
    }
};

TEST_F(Removal, NamesAndFoldersThatAreNotTheLaunchersAreRefused) {
    // A separator of either kind, a leading dot and an empty name are refused with the name error,
    // which differs from the one for a well-formed name that was not installed.
    for (const char* id : {"a\\b", ".morvia", "", "a/b"}) {
        EXPECT_EQ(remove_program(id, "morvia-app.exe").error(), "the name of the program is not allowed") << id;
    }
    EXPECT_EQ(remove_program("other", "other.exe").error(),
              "The launcher did not install this program, so it cannot remove it.");
    // The name is well formed and exists in the apps folder, but as a file. Existing is not
    // enough: it gets the same answer as a program that is not there.
    test::write_text(join_path(apps_folder(), "plainfile"), "not a folder");
    EXPECT_EQ(remove_program("plainfile", "x.exe").error(),
              "The launcher did not install this program, so it cannot remove it.");
    EXPECT_TRUE(platform::is_regular_file(morvia.exe));
}

TEST_F(Removal, ARunThatEndsAtOnceThenTheWholeFolderGoes) {
    // A second version folder beside the current one shows that the removal takes the program
    // folder as a whole, not just the version in use.
    test::write_text(join_path(join_path(program_folder(), "1.0"), "old.txt"), "older version");
    auto removed = remove_program("morvia", "morvia-app.exe");
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(*removed, "Program removed");
    EXPECT_FALSE(platform::path_exists(program_folder()));
    EXPECT_TRUE(apps_holds_only_non_programs());
    EXPECT_TRUE(platform::list_directory(apps_folder())->empty());  // the tombstone went too
    auto runs = removal_runs();
    ASSERT_EQ(runs.size(), 1u);
    // Unlike a start through start_program, which hands over the launcher's path, the removal run
    // is recorded with no launcher.
    EXPECT_EQ(runs[0]["launcher"], nullptr);
}

TEST_F(Removal, AFloodOfOutputDoesNotStallTheRun) {
    // A child that writes more than a pipe can hold blocks until someone reads. The run can end by
    // itself only if its output is drained or discarded while the launcher waits.
    morvia.env.set("MORVIA_APP_REMOVE_MODE", "flood");
    ASSERT_EQ(remove_program("morvia", "morvia-app.exe").value(), "Program removed");
    EXPECT_EQ(removal_runs().size(), 1u);
    EXPECT_FALSE(platform::path_exists(program_folder()));
}

TEST_F(Removal, ARunThatHangsIsEndedAfterTheLimitAndTheFolderStillGoes) {
    morvia.env.set("MORVIA_APP_REMOVE_MODE", "hang");
    auto start = Clock::now();
    ASSERT_EQ(remove_program("morvia", "morvia-app.exe").value(), "Program removed");
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(ADDON_REMOVAL_TIMEOUT_SECS));
    auto runs = removal_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(test::process_is_alive(runs[0]["pid"].get<std::uint32_t>()));
    EXPECT_FALSE(platform::path_exists(program_folder()));
}

// The run is the launcher's helper, as curl is: a launcher killed during it leaves no run behind.
TEST_F(Removal, AKilledLauncherLeavesNoRunBehind) {
    morvia.env.set("MORVIA_APP_REMOVE_MODE", "hang");
    platform::ProcessOptions launcher;
    launcher.program = QM_LAUNCHER_RUNNER_EXE;
    launcher.args = {"remove", "morvia", "morvia-app.exe"};
    auto started = platform::spawn_process(launcher);
    ASSERT_TRUE(started) << started.error().text();
    ASSERT_TRUE(test::wait_until([&] { return removal_runs().size() == 1; }))
        << "the launcher exited with " << (*started)->try_wait().value_or(-1);
    const auto run = removal_runs()[0]["pid"].get<std::uint32_t>();

    ASSERT_TRUE((*started)->terminate(9));
    (*started)->wait();
    EXPECT_TRUE(test::wait_until([&] { return !test::process_is_alive(run); }, std::chrono::seconds(10)));
    test::end_process(run);
}

TEST_F(Removal, WithoutCurrentTxtThereIsNoRunButTheFolderGoes) {
    // current.txt names the version folder in use. Without it there is no program to run for the
    // add-on, yet that must not stop the deletion.
    ASSERT_TRUE(platform::remove_file(join_path(program_folder(), "current.txt")).has_value());
    ASSERT_EQ(remove_program("morvia", "morvia-app.exe").value(), "Program removed");
    EXPECT_TRUE(removal_runs().empty());
    EXPECT_FALSE(platform::path_exists(program_folder()));
}

TEST_F(Removal, ALinkInsideTheProgramFolderGoesButNotItsTarget) {
    std::string outside = morvia.dir.file("user-data");
    test::write_text(join_path(outside, "painting.mrv"), "keep me");
    std::string link = join_path(morvia.version_folder, "brushes");
    // Windows gets a junction, because creating a symbolic link there can need a special right.
    bool windows = platform::path_separator() == '\\';
    auto made = windows ? platform::create_junction(outside, link) : platform::create_symbolic_link(outside, link, true);
    // The link must be seen on disk as well as reported as made, or the checks below would pass
    // without testing anything.
    if (!made || !platform::path_exists(link)) {
        // Wine 8 makes neither junctions nor symbolic links through the Win32 calls.
        GTEST_SKIP() << "no link can be made here: " << (made ? "nothing was made" : made.error().text());
    }
    ASSERT_EQ(remove_program("morvia", "morvia-app.exe").value(), "Program removed");
    EXPECT_FALSE(platform::path_exists(program_folder()));
    // A recursive deletion that went through the link would have emptied this folder.
    EXPECT_EQ(test::read_text(join_path(outside, "painting.mrv")), "keep me");
}

TEST_F(Removal, ADanglingLinkAtTheProgramsPlaceIsNoInstalledProgram) {
    // Its metadata is read with links followed: a link that leads nowhere has none.
    std::string link = join_path(apps_folder(), "ghost");
    auto made = platform::create_symbolic_link(morvia.dir.file("gone"), link, true);
    if (!made || !platform::is_link(link)) {
        GTEST_SKIP() << "no link can be made here: " << (made ? "nothing was made" : made.error().text());
    }
    EXPECT_EQ(remove_program("ghost", "ghost.exe").error(),
              "The launcher did not install this program, so it cannot remove it.");
    EXPECT_TRUE(platform::is_link(link));
}

TEST_F(Removal, ATombstoneLeftByAnEarlierRemovalIsDeleted) {
    std::string tombstone = join_path(apps_folder(), ".morvia.removed-0123456789ab");
    test::write_text(join_path(join_path(tombstone, "1.0"), "left.bin"), "half deleted");
    // The same form of name with another id in it. Clearing old tombstones is tied to the id being
    // removed, so this one stays.
    std::string other = join_path(apps_folder(), ".othe.removed-0123456789ab");
    test::write_text(join_path(other, "x"), "another program's");
    ASSERT_EQ(remove_program("morvia", "morvia-app.exe").value(), "Program removed");
    EXPECT_FALSE(platform::path_exists(tombstone));
    EXPECT_TRUE(platform::path_exists(other));
}

TEST_F(Removal, AFolderInUseIsKeptWholeWithTheCloseText) {
    platform::ProcessOptions options;
    options.program = morvia.exe;
    auto running = platform::spawn_process(options);
    ASSERT_TRUE(running.has_value()) << running.error().text();
    // Waits for the start record, so that the program is really running from its folder when the
    // removal begins.
    ASSERT_TRUE(test::InstalledMorvia::wait_until([&] { return !morvia.starts().empty(); }));
    // The outcome is kept and the process ended before anything is checked, so no failed check can
    // leave the program running.
    auto outcome = remove_program("morvia", "morvia-app.exe");
    (*running)->terminate(1);
    (*running)->wait();
    if (outcome.has_value()) {
        // The host, and wine, let the folder of a running program be renamed.
        std::cout << "this system lets the folder of a running program be renamed\n";
        EXPECT_FALSE(platform::path_exists(program_folder()));
        return;
    }
    // The text between the brackets is left open; just the fixed start and end are compared.
    EXPECT_EQ(outcome.error().rfind("The program could not be removed (", 0), 0u) << outcome.error();
    EXPECT_TRUE(outcome.error().ends_with("). Close it and try again.")) << outcome.error();
    // The executable and the readable version show that a refused removal had not begun to delete.
    EXPECT_TRUE(platform::is_regular_file(morvia.exe));
    EXPECT_EQ(read_installed_version("morvia"), "1.4.2");
}

}  // namespace
}  // namespace quillmarsh
