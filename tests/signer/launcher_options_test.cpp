/*
 * Starts the built launcher as a separate process with its key options and checks the exit code,
 * both output streams and the files it leaves behind. The child is steered through environment
 * variables set in this process, so a test must change them before it calls run_launcher. The key
 * rules themselves are the same as in the library, but here they are seen through the command
 * line.
 */
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// Runs the built launcher in a temporary folder that also stands in for the user's folders, since
// every run writes files there.
class LauncherKeyOptions : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("APPDATA", dir.file("roaming"));
        env.set("LOCALAPPDATA", dir.file("local"));
        env.set("USERPROFILE", dir.path());
        // A key path set on the machine would otherwise be used in place of the temporary profile.
        env.unset("QUILLMARSH_KEY");
    }

    // Waits up to 60 seconds for the launcher to end. If the run fails, the error is reported here
    // and the test goes on with an empty output.
    platform::CapturedOutput run_launcher(std::vector<std::string> args) {
        platform::ProcessOptions o;
        o.program = QM_LAUNCHER_EXE;
        o.args = std::move(args);
        o.working_dir = dir.path();
        auto out = platform::run_captured(o, "", std::chrono::seconds(60));
        EXPECT_TRUE(out) << out.error().text();
        return out ? *out : platform::CapturedOutput{};
    }
    std::string profile_key_path() const { return platform::join_path(dir.file(".quillmarsh"), "launcher.key"); }

    test::TempDir dir;
    test::EnvGuard env;
};

TEST_F(LauncherKeyOptions, PublicPrintsTheKeyOfTheFile) {
    // RFC 8032, section 7.1, test 1.
    test::write_text(dir.file("launcher.key"), "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    env.set("QUILLMARSH_KEY", dir.file("launcher.key"));
    auto out = run_launcher({"--public"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\n");
    EXPECT_EQ(out.stderr_bytes, "");
}

TEST_F(LauncherKeyOptions, PublicWithoutAKeyPrintsAnEmptyLine) {
    // Another option in front does not stop --public from working. With no key there is still one
    // line break, and no key file appears.
    auto out = run_launcher({"--make-ico", "--public"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, "\n");
    EXPECT_EQ(out.stderr_bytes, "");
    EXPECT_FALSE(platform::path_exists(profile_key_path()));
}

TEST_F(LauncherKeyOptions, PublicRewritesTheLauncherPathFilesFirst) {
    const std::string files[] = {platform::join_path(dir.file("roaming"), platform::join_path("Quillmarsh", "launcher_path.txt")),
                                 platform::join_path(dir.file(".quillmarsh"), "launcher_path.txt")};
    // The published text is used directly as a path, so a stray line break in it would fail.
    // Beyond that only the file name is compared, so a different spelling of the folder passes.
    auto expect_launcher_path = [](const std::string& file) {
        std::string published = test::read_text(file);
        EXPECT_TRUE(platform::is_regular_file(published)) << file << ": " << published;
        EXPECT_EQ(platform::file_name(published), platform::file_name(QM_LAUNCHER_EXE)) << file;
    };
    // The first round replaces outdated files, the second creates missing ones.
    for (const auto& file : files) test::write_text(file, "stale");
    EXPECT_EQ(run_launcher({"--public"}).stdout_bytes, "\n");
    for (const auto& file : files) expect_launcher_path(file);

    for (const auto& file : files) ASSERT_TRUE(platform::remove_file(file)) << file;
    EXPECT_EQ(run_launcher({"--public"}).stdout_bytes, "\n");
    for (const auto& file : files) expect_launcher_path(file);
}

TEST_F(LauncherKeyOptions, ProvisionCreatesTheKeyAndPublicShowsIt) {
    // --provision-dev wins over --public.
    auto made = run_launcher({"--public", "--provision-dev"});
    EXPECT_EQ(made.exit_code, 0);
    EXPECT_EQ(made.stderr_bytes, "");
    // A public key of 64 digits and a line break, which the later runs must repeat exactly.
    ASSERT_EQ(made.stdout_bytes.size(), 65u) << made.stdout_bytes;
    EXPECT_EQ(test::read_text(profile_key_path()).size(), 64u);
    EXPECT_TRUE(platform::is_owner_only(profile_key_path()));

    auto shown = run_launcher({"--public"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.stdout_bytes, made.stdout_bytes);
    auto again = run_launcher({"--provision-dev"});
    EXPECT_EQ(again.stdout_bytes, made.stdout_bytes);
}

TEST_F(LauncherKeyOptions, ProvisionErrorsEndWithCodeZero) {
    env.unset("USERPROFILE");
    auto out = run_launcher({"--provision-dev"});
    // Errors do not change the exit code, so a caller has to look at the error output to notice
    // them.
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, "");
    EXPECT_EQ(out.stderr_bytes, "error: no APPDATA folder\n");

    // A key file that cannot be read is reported and left alone.
    env.set("QUILLMARSH_KEY", dir.file("folder.key"));
    // A folder under the key's name exists but cannot be read as a file, and it must still be
    // there after the run.
    ASSERT_TRUE(platform::create_directories(dir.file("folder.key")));
    auto unreadable = run_launcher({"--provision-dev"});
    EXPECT_EQ(unreadable.exit_code, 0);
    EXPECT_EQ(unreadable.stdout_bytes, "");
    EXPECT_EQ(unreadable.stderr_bytes.rfind("error: ", 0), 0u) << unreadable.stderr_bytes;
    EXPECT_NE(unreadable.stderr_bytes.find(" (os error "), std::string::npos) << unreadable.stderr_bytes;
    EXPECT_TRUE(platform::is_directory(dir.file("folder.key")));
}

}  // namespace
}  // namespace quillmarsh
