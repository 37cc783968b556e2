#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// The built launcher with the developer key options, in a folder of its own.
platform::CapturedOutput run_launcher(const std::string& folder, std::vector<std::string> args) {
    platform::ProcessOptions o;
    o.program = QM_LAUNCHER_EXE;
    o.args = std::move(args);
    o.working_dir = folder;
    auto out = platform::run_captured(o, "", std::chrono::seconds(60));
    EXPECT_TRUE(out) << out.error().text();
    return out ? *out : platform::CapturedOutput{};
}

TEST(LauncherKeyOptions, PublicPrintsTheKeyOfTheFile) {
    test::TempDir dir;
    test::EnvGuard env;
    test::write_text(dir.file("launcher.key"), "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    env.set("QUILLMARSH_KEY", dir.file("launcher.key"));
    auto out = run_launcher(dir.path(), {"--public"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\n");
    EXPECT_EQ(out.stderr_bytes, "");
}

TEST(LauncherKeyOptions, PublicWithoutAKeyPrintsAnEmptyLine) {
    test::TempDir dir;
    test::EnvGuard env;
    env.set("QUILLMARSH_KEY", dir.file("none.key"));
    auto out = run_launcher(dir.path(), {"--make-ico", "--public"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, "\n");
    EXPECT_EQ(out.stderr_bytes, "");
    EXPECT_FALSE(platform::path_exists(dir.file("none.key")));
}

TEST(LauncherKeyOptions, ProvisionCreatesTheKeyAndPublicShowsIt) {
    test::TempDir dir;
    test::EnvGuard env;
    env.unset("QUILLMARSH_KEY");
    env.set("USERPROFILE", dir.path());
    // --provision-dev wins over --public.
    auto made = run_launcher(dir.path(), {"--public", "--provision-dev"});
    EXPECT_EQ(made.exit_code, 0);
    EXPECT_EQ(made.stderr_bytes, "");
    ASSERT_EQ(made.stdout_bytes.size(), 65u) << made.stdout_bytes;
    std::string key_path = platform::join_path(dir.file(".quillmarsh"), "launcher.key");
    EXPECT_EQ(test::read_text(key_path).size(), 64u);
    EXPECT_TRUE(platform::is_owner_only(key_path));

    auto shown = run_launcher(dir.path(), {"--public"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.stdout_bytes, made.stdout_bytes);
}

TEST(LauncherKeyOptions, ProvisionErrorsEndWithCodeZero) {
    test::TempDir dir;
    test::EnvGuard env;
    env.unset("QUILLMARSH_KEY");
    env.unset("USERPROFILE");
    auto out = run_launcher(dir.path(), {"--provision-dev"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, "");
    EXPECT_EQ(out.stderr_bytes, "error: no APPDATA folder\n");
}

}  // namespace
}  // namespace quillmarsh
