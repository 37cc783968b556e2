/*
 * Starts, lists, closes and force quits an installed sample program, and compares what the
 * launcher functions report with what the program itself recorded. The path is start_program, then
 * a process listed by running_program_pids, then a start record that the process writes for
 * morvia.starts() to read. The list is up to date when start_program returns, but the record comes
 * later, so tests that read it must wait first. The blocked reason and the running programs belong
 * to the whole test process, so the fixture resets both before its folder goes away.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <utility>

#include "install/running_programs.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "server/starts_blocked.hpp"
#include "support/program_fixture.hpp"

namespace quillmarsh {
namespace {

using test::InstalledMorvia;

class RunningProgramsTest : public ::testing::Test {
protected:
    // Runs before the member morvia is destroyed, so the processes are gone while the program's
    // files still exist. The blocked reason is cleared because it is set through a free function
    // and would otherwise carry over into the next test.
    void TearDown() override {
        set_starts_blocked_reason(std::nullopt);
        force_quit_program("morvia");
        EXPECT_TRUE(InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }));
    }
    // Waits for the started runs to have written their start records.
    std::vector<nlohmann::json> wait_for_starts(std::size_t n) {
        // An ASSERT cannot be used in a function that returns a value. After a timeout the records
        // found so far are returned, so callers check the size before they index.
        EXPECT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() >= n; }));
        return morvia.starts();
    }

    InstalledMorvia morvia;
};

TEST_F(RunningProgramsTest, UnknownIdsCompareExactly) {
    // The display name differs from the id "morvia" only in its capital letter, which is enough to
    // be unknown. The empty id gets the same error and stands for no default program.
    EXPECT_EQ(start_program("Morvia", {}, Settings{}).error(), "unknown program \"Morvia\"");
    EXPECT_EQ(start_program("", {}, Settings{}).error(), "unknown program \"\"");
    EXPECT_TRUE(running_program_pids("Morvia").empty());
}

TEST_F(RunningProgramsTest, StartsBlockedReasonComesAfterTheIdCheck) {
    set_starts_blocked_reason("Starting programs is paused for maintenance.");
    EXPECT_EQ(start_program("morvia", {}, Settings{}).error(), "Starting programs is paused for maintenance.");
    // The reason is still set here, so getting the unknown-program error shows that the id is
    // checked first.
    EXPECT_EQ(start_program("other", {}, Settings{}).error(), "unknown program \"other\"");
    EXPECT_TRUE(running_program_pids("morvia").empty());
    EXPECT_TRUE(morvia.starts().empty());
}

TEST_F(RunningProgramsTest, NotFound) {
    ASSERT_TRUE(platform::remove_file(morvia.exe));
    EXPECT_EQ(start_program("morvia", {}, Settings{}).error(),
              "Morvia was not found (use Choose file... in the launcher)");
}

TEST_F(RunningProgramsTest, AStartThatFailsNamesTheSystemError) {
    // A file that is not a program at all.
    test::write_text(morvia.exe, "not a program");
    auto result = start_program("morvia", {}, Settings{});
    ASSERT_FALSE(result);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // rest of the text depends on the system, so only the "(os error " marker is looked for.
    EXPECT_EQ(result.error().rfind("Morvia could not be started: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
    EXPECT_TRUE(running_program_pids("morvia").empty());
}

TEST_F(RunningProgramsTest, ArgumentsFolderAndLauncherPathArrive) {
    // A space, an empty argument and a quote are what gets split, dropped or mangled when
    // arguments are joined into one command line without proper quoting.
    auto result = start_program("morvia", {"a", "b c", "", "quote\"d"}, Settings{});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "Morvia started");
    auto starts = wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["args"], nlohmann::json({"a", "b c", "", "quote\"d"}));
    EXPECT_EQ(starts[0]["cwd"], morvia.version_folder);
    EXPECT_EQ(starts[0]["launcher"], *platform::current_executable_path());
    EXPECT_EQ(running_program_pids("morvia"),
              std::vector<std::uint32_t>{starts[0]["pid"].get<std::uint32_t>()});
}

TEST_F(RunningProgramsTest, ARelativeLocalFolderStartsFromOurWorkingFolder) {
    // Without LOCALAPPDATA the local folder is the relative "QuillmarshLocal".
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) morvia.env.unset(name);
    std::string version_folder = platform::join_path(
        platform::join_path(platform::join_path(platform::join_path(morvia.dir.path(), "QuillmarshLocal"), "Apps"),
                            "morvia"),
        "2.0");
    InstalledMorvia::copy_sample_program(platform::join_path(version_folder, "morvia-app.exe"));
    test::write_text(platform::join_path(platform::parent_path(version_folder), "current.txt"), "2.0");
    // The working folder belongs to the whole process. It is put back before the ASSERT, because a
    // failing ASSERT leaves the test at once and later tests would run in the wrong folder.
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(morvia.dir.path());
    auto result = start_program("morvia", {}, Settings{});
    std::filesystem::current_path(saved);
    ASSERT_TRUE(result) << result.error();
    auto starts = wait_for_starts(1);
    ASSERT_EQ(starts.size(), 1u);
    // The program was found through current.txt, whose text "2.0" names the version folder. Only
    // the last part of the path is compared, so the form of the part before it does not matter.
    EXPECT_EQ(platform::file_name(starts[0]["cwd"].get<std::string>()), "2.0");
}

TEST_F(RunningProgramsTest, TwoStartsAreListedInOrderAndForceQuitEndsBoth) {
    ASSERT_TRUE(start_program("morvia", {"first"}, Settings{}));
    // Taken before the second start, so that both[0] can be matched with the first process: the
    // list is in start order.
    auto first = running_program_pids("morvia");
    ASSERT_TRUE(start_program("morvia", {"second"}, Settings{}));
    auto both = running_program_pids("morvia");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], first.at(0));
    EXPECT_NE(both[0], both[1]);
    EXPECT_TRUE(running_program_pids("other").empty());

    force_quit_program("morvia");
    EXPECT_TRUE(InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }));
    // A force quit is no close request.
    EXPECT_EQ(morvia.closed_count(), 0u);
    // Quitting ended processes again does nothing visible.
    force_quit_program("morvia");
    EXPECT_TRUE(running_program_pids("morvia").empty());
}

TEST_F(RunningProgramsTest, ACloseRequestReachesTheProgram) {
    if (!test::windows_available()) GTEST_SKIP() << "the sample program needs a display for its window";
    ASSERT_TRUE(start_program("morvia", {}, Settings{}));
    auto pid = running_program_pids("morvia").at(0);
    wait_for_starts(1);
    // On Windows the window appears a moment after the start.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] {
        // The request is repeated on each poll, since one sent before the window exists reaches
        // nothing. The wait also ends when the process is gone, and the count below then tells a
        // close request from a crash.
        close_program_windows("morvia");
        return morvia.closed_count() == 1 || !test::process_is_alive(pid);
    }));
    EXPECT_TRUE(InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }));
    EXPECT_EQ(morvia.closed_count(), 1u);
}

// A launcher may run in a job that ends its processes when it closes (a scheduled task's, Run As,
// a shell's): the program leaves that job and outlives it; where the job does not allow that, the
// program is started in it all the same.
TEST_F(RunningProgramsTest, AProgramLeavesAJobThatEndsTheLaunchersProcesses) {
    if (platform::path_separator() == '/') GTEST_SKIP() << "the host has no jobs";
    for (const auto& [kind, outlives] : {std::pair{"breakaway", true}, std::pair{"no-breakaway", false}}) {
        platform::ProcessOptions in_job;
        in_job.program = QM_TEST_CHILD_EXE;
        // The child gets the kind of job, then the command to run inside it. That command's output
        // is read below as the pid of the started program.
        in_job.args = {"in-job", kind, QM_LAUNCHER_RUNNER_EXE, "start", "morvia"};
        auto run = platform::run_captured(in_job, std::nullopt, std::chrono::seconds(60));
        ASSERT_TRUE(run) << run.error().text();
        ASSERT_EQ(run->exit_code, 0) << kind << ": " << run->stderr_bytes;
        const auto pid = static_cast<std::uint32_t>(std::stoul(run->stdout_bytes));
        if (outlives) {
            // Survival cannot be polled for: the program is alive at first in either case. The
            // pause gives the closing job time to end it, while the other case can simply wait for
            // the end.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(test::process_is_alive(pid)) << kind;
        } else {
            EXPECT_TRUE(InstalledMorvia::wait_until([&] { return !test::process_is_alive(pid); })) << kind;
        }
        // The program was started by the runner process and not by this one, so it is ended by its
        // pid.
        test::end_process(pid);
    }
}

TEST_F(RunningProgramsTest, AProgramThatEndsByItselfLeavesTheList) {
    // With this argument the program is expected to exit on its own, so the list must become empty
    // without a quit or close call.
    ASSERT_TRUE(start_program("morvia", {"--version"}, Settings{}));
    EXPECT_TRUE(InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }));
}

TEST_F(RunningProgramsTest, CloseRequestWithoutProcessesDoesNothing) {
    close_program_windows("morvia");
    close_program_windows("unknown");
    EXPECT_TRUE(running_program_pids("morvia").empty());
}

}  // namespace
}  // namespace quillmarsh
