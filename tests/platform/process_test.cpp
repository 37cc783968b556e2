#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::platform {
namespace {

// The first element of args names the helper's command, such as "echo" or "sleep"; the rest are
// that command's own arguments.
ProcessOptions child(std::vector<std::string> args) {
    ProcessOptions o;
    o.program = QM_TEST_CHILD_EXE;
    o.args = std::move(args);
    return o;
}

TEST(Process, InputReachesTheChildAndOutputComesBack) {
    auto out = run_captured(child({"echo"}), "hello\nworld");
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->exit_code, 0);
    EXPECT_EQ(out->stdout_bytes, "hello\nworld");
    EXPECT_FALSE(out->timed_out);
}

TEST(Process, LargeOutputOnBothPipesDoesNotStall) {
    // 6 MiB on each pipe is far more than a pipe buffers. Reading one pipe to its end before the
    // other would leave the child blocked on the full one.
    const long size = 6 * 1024 * 1024;
    auto out = run_captured(child({"flood", std::to_string(size)}), "");
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->stdout_bytes.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(out->stderr_bytes.size(), static_cast<std::size_t>(size));
}

TEST(Process, ArgumentsArriveWhole) {
    std::vector<std::string> args = {"args", "a b", "", "quote\"d", "back\\slash\\", "tab\tx", "ü"};
    auto out = run_captured(child(args), "");
    ASSERT_TRUE(out);
    std::string expected;
    // Starts at 1 because args[0] is the helper's command. The empty argument must still show up,
    // as an empty line.
    for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + "\n";
    EXPECT_EQ(out->stdout_bytes, expected);
}

TEST(Process, ExtraEnvironmentAndWorkingFolder) {
    test::TempDir dir;
    auto o = child({"env", "QM_CHILD_TEST_VAR"});
    o.extra_env = {{"QM_CHILD_TEST_VAR", "value with spaces"}};
    auto out = run_captured(o, "");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_bytes, "value with spaces");

    auto cwd = child({"cwd"});
    cwd.working_dir = dir.path();
    out = run_captured(cwd, "");
    ASSERT_TRUE(out);
    // Only the last path component is compared, so a different spelling of the leading folders,
    // such as a resolved symbolic link, does not matter.
    EXPECT_EQ(file_name(out->stdout_bytes), file_name(dir.path()));
}

TEST(Process, VariableNamesThatDifferOnlyInCaseAreOneOnWindows) {
    test::EnvGuard env;
    env.set("QM_FOLD_\xC3\x84", "ours");  // "QM_FOLD_Ä"
    env.set("QM_FOLD_B", "ours");
    auto o = child({"envlist", "QM_FOLD_"});
    o.extra_env = {{"QM_FOLD_\xC3\xA4", "extra"}, {"QM_FOLD_b", "extra"}};  // "QM_FOLD_ä"
    auto out = run_captured(o, "");
    ASSERT_TRUE(out);
    if (path_separator() == '\\') {
        // Windows folds every letter, not only ASCII ones: the extra value replaces ours.
        EXPECT_EQ(out->stdout_bytes, "QM_FOLD_b=extra\nQM_FOLD_\xC3\xA4=extra\n");
    } else {
        // The list is in byte order: 'B' (0x42), 'b' (0x62), then the two names that go on with
        // 0xC3.
        EXPECT_EQ(out->stdout_bytes,
                  "QM_FOLD_B=ours\nQM_FOLD_b=extra\nQM_FOLD_\xC3\x84=ours\nQM_FOLD_\xC3\xA4=extra\n");
    }
}

TEST(Process, RelativeProgramPathIsFromOurFolderNotTheChilds) {
    test::TempDir dir;
    auto o = child({"cwd"});
    // Relative to our current folder. Looked up from the child's working folder instead, this path
    // would not lead to the helper.
    o.program = std::filesystem::relative(QM_TEST_CHILD_EXE).string();
    ASSERT_FALSE(std::filesystem::path(o.program).is_absolute());
    o.working_dir = dir.path();
    auto out = run_captured(o, "");
    ASSERT_TRUE(out) << o.program << ": " << out.error().text();
    EXPECT_EQ(out->exit_code, 0);
    EXPECT_EQ(file_name(out->stdout_bytes), file_name(dir.path()));
}

TEST(Process, StandardInputIsThePipeOrTheNullDevice) {
    auto piped = run_captured(child({"stdin"}), "");
    ASSERT_TRUE(piped);
    EXPECT_EQ(piped->stdout_bytes, "pipe");
    // An empty string still gives the child a pipe, one that ends at once; nullopt gives it no
    // pipe at all.
    auto none = run_captured(child({"stdin"}), std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->stdout_bytes, "null");
}

TEST(Process, ExitCodeWaitAndTerminate) {
    auto out = run_captured(child({"exit", "7"}), "");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->exit_code, 7);

    auto slow = spawn_process(child({"sleep", "30000"}));
    ASSERT_TRUE(slow);
    // nullopt means still running, both for the immediate check and for a wait that runs out.
    EXPECT_EQ((*slow)->try_wait(), std::nullopt);
    EXPECT_EQ((*slow)->wait_for(std::chrono::milliseconds(50)), std::nullopt);
    EXPECT_TRUE(test::process_is_alive((*slow)->pid()));
    EXPECT_TRUE((*slow)->terminate(1));
    EXPECT_NE((*slow)->wait_for(std::chrono::seconds(10)), std::nullopt);

    auto limited = run_captured(child({"sleep", "30000"}), "", std::chrono::milliseconds(200));
    // Hitting the 200 ms limit still gives a result, with timed_out set, and not an error.
    ASSERT_TRUE(limited);
    EXPECT_TRUE(limited->timed_out);
}

TEST(Process, AChildThatEndsWithUsOutlivesTheThreadThatStartedIt) {
    // Worker threads start curl and may end before it; only our own end may end it.
    std::unique_ptr<Process> sleeper;
    std::thread([&] {
        auto o = child({"sleep", "30000"});
        o.ends_with_us = true;
        auto spawned = spawn_process(o);
        if (spawned) sleeper = std::move(*spawned);
    }).join();
    ASSERT_TRUE(sleeper);
    EXPECT_EQ(sleeper->wait_for(std::chrono::milliseconds(300)), std::nullopt);
    EXPECT_TRUE(sleeper->terminate(1));
    EXPECT_NE(sleeper->wait_for(std::chrono::seconds(10)), std::nullopt);

    // Its streams, arguments and working folder are those asked for, as for any child.
    test::TempDir dir;
    auto o = child({"args", "a b", "ü"});
    o.ends_with_us = true;
    auto out = run_captured(o, "");
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->stdout_bytes, "a b\n\xC3\xBC\n");
    auto cwd = child({"cwd"});
    cwd.ends_with_us = true;
    cwd.working_dir = dir.path();
    out = run_captured(cwd, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(file_name(out->stdout_bytes), file_name(dir.path()));
}

// A job that sets UI limits takes no nested job, so ours cannot hold the helper there: it is
// started all the same (outside our job), or every request through curl would fail. Wine nests
// jobs there all the same, so only Windows shows the refusal.
TEST(Process, AChildThatEndsWithUsStartsInAJobWithUiLimits) {
    auto in_job = child({"in-job", "ui", QM_TEST_CHILD_EXE, "ends-with-us", QM_TEST_CHILD_EXE, "exit", "7"});
    auto run = run_captured(in_job, std::nullopt, std::chrono::seconds(60));
    ASSERT_TRUE(run) << run.error().text();
    if (run->exit_code == 97) GTEST_SKIP() << "the tests run in a job, which a job with UI limits cannot take";
    EXPECT_EQ(run->exit_code, 7) << run->stderr_bytes;
}

TEST(Process, MissingProgramIsAnOsError) {
    test::TempDir dir;
    ProcessOptions o;
    o.program = dir.file("no-such-program");
    auto spawned = spawn_process(o);
    ASSERT_FALSE(spawned);
    EXPECT_NE(spawned.error().code, 0);
    EXPECT_NE(spawned.error().text().find("(os error "), std::string::npos);

    // A captured run tells a process that never started from a later failure.
    auto run = run_captured(o, "");
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().not_started);
    EXPECT_EQ(run.error().text(), spawned.error().text());
    // The system's own "not found" error is the one a missing program gives.
    EXPECT_EQ(not_found_error().code, 2);
    EXPECT_EQ(not_found_error().text(), spawned.error().text());
    o.ends_with_us = true;
    auto helper = spawn_process(o);
    ASSERT_FALSE(helper);
    EXPECT_EQ(helper.error().text(), spawned.error().text());
}

TEST(Process, SystemProgramSearchSkipsRelativePathEntries) {
    test::TempDir dir;
    test::EnvGuard env;
    // Only a relative entry: the program beside us must not be found through it.
    env.set("PATH", ".");
    EXPECT_EQ(find_system_program("qm-not-a-program"), std::nullopt);
    EXPECT_NE(current_process_id(), 0u);
}

TEST(Process, SystemProgramSearchNeverLooksInTheCurrentFolder) {
    test::TempDir dir;
    test::EnvGuard env;
    const bool windows = path_separator() == '\\';
    const std::string name = "qm-path-probe";
    std::string file = dir.file(windows ? name + ".exe" : name);
    test::write_text(file, "#!/bin/sh\n");
    // Made executable, so a missing execute bit cannot be the reason why the first search finds
    // nothing.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    std::string missing = dir.file("missing");
    const char sep = windows ? ';' : ':';
    auto old_folder = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The empty entry and "." both mean the current folder, where the program lies.
    env.set("PATH", test::cat({std::string(1, sep), ".", std::string(1, sep), missing}));
    // With ':' as separator PATH is ":.:<dir>/missing": an empty entry, "." and a folder that does
    // not exist.
    EXPECT_EQ(find_system_program(name), std::nullopt);
    // The same folder named by its full path is searched.
    env.set("PATH", test::cat({missing, std::string(1, sep), dir.path()}));
    EXPECT_EQ(find_system_program(name), file);
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(old_folder);
}

}  // namespace
}  // namespace quillmarsh::platform
