#include <gtest/gtest.h>

#include "main/icon.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

platform::CapturedOutput run_launcher_in(const std::string& folder, std::vector<std::string> args) {
    // Every run writes launcher_path.txt into the user's folders: these stand in for them, apart
    // from `folder`, whose content the tests check.
    test::TempDir user;
    platform::ProcessOptions o;
    o.program = QM_LAUNCHER_EXE;
    o.args = std::move(args);
    o.working_dir = folder;
    o.extra_env = {{"APPDATA", user.file("roaming")},
                   {"LOCALAPPDATA", user.file("local")},
                   {"USERPROFILE", user.file("profile")}};
    auto out = platform::run_captured(o, "", std::chrono::seconds(60));
    EXPECT_TRUE(out) << out.error().text();
    return out ? *out : platform::CapturedOutput{};
}

TEST(MakeIco, WritesTheIconFileIntoAssets) {
    test::TempDir dir;
    ASSERT_TRUE(platform::create_directories(dir.file("assets")));
    // --make-ico wins over a later option, and the launcher prints nothing.
    auto out = run_launcher_in(dir.path(), {"--tray", "--make-ico"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes, "");
    EXPECT_EQ(out.stderr_bytes, "");
    auto expected = make_icon_file();
    ASSERT_TRUE(expected);
    std::string written = test::read_text(platform::join_path(dir.file("assets"), "launcher.ico"));
    EXPECT_EQ(written, std::string(expected->begin(), expected->end()));
}

TEST(MakeIco, WithoutAssetsFolderNothingIsWritten) {
    test::TempDir dir;
    auto out = run_launcher_in(dir.path(), {"--make-ico"});
    EXPECT_EQ(out.exit_code, 0);
    auto names = platform::list_directory(dir.path());
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty());
}

}  // namespace
}  // namespace quillmarsh
