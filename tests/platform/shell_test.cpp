// Handing links and paths to the system: the web-link and mail-link rules, that each opener refuses
// the other kind without handing anything on, and what the file manager is given.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/env.hpp"
#include "platform/file_manager.hpp"
#include "platform/fs.hpp"
#include "platform/links.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::platform {
namespace {

TEST(ShellLinks, MailLinksAreTheirOwnKind) {
    struct Case {
        const char* link;
        bool web;
        bool mail;
    };
    const Case cases[] = {
        {"mailto:support@quillmarsh.com?subject=x", false, true},
        {"MAILTO:support@quillmarsh.com", false, true},
        {"https://example.test/", true, false},
        {"mailto", false, false},
        {" mailto:a@b", false, false},
        {"file:///C:/Windows/System32/calc.exe", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_openable_link(c.link), c.web) << c.link;
        EXPECT_EQ(is_mail_link(c.link), c.mail) << c.link;
    }
    // Refused before anything is started.
    EXPECT_FALSE(open_link("mailto:support@quillmarsh.com"));
    EXPECT_FALSE(open_mail_link("https://example.test/"));
    EXPECT_FALSE(open_mail_link("file:///etc/passwd"));
}

TEST(FileManager, PathsWithCommasReachItWhole) {
    test::TempDir dir;
    test::EnvGuard env;
    const std::string log = dir.file("command-line.txt");
    env.set("QM_TEST_CHILD_COMMAND_LINE", log);
    const bool windows = path_separator() == '\\';
    struct Case {
        std::vector<std::string> args;
        std::string windows_line;  // explorer splits at commas: every path is quoted
        std::string host_line;     // the folder to open
    };
    const Case cases[] = {
        {{"/select,", "D:\\a,b\\prog.exe"}, "/select,\"D:\\a,b\\prog.exe\"", "D:\\a,b\n"},
        {{"/select,", "C:\\Users\\Ana Lu\\x.zip"}, "/select,\"C:\\Users\\Ana Lu\\x.zip\"", "C:\\Users\\Ana Lu\n"},
        {{"D:\\a,b"}, "\"D:\\a,b\"", "D:\\a,b\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (!windows) {
            for (auto& a : args) std::replace(a.begin(), a.end(), '\\', '/');
        }
        (void)remove_file(log);
        run_file_manager_with(QM_TEST_CHILD_EXE, args);
        ASSERT_TRUE(test::wait_until([&] { return path_exists(log); }, std::chrono::seconds(10))) << args.back();
        std::string host_line = c.host_line;
        std::replace(host_line.begin(), host_line.end(), '\\', '/');
        EXPECT_EQ(test::read_text(log), windows ? c.windows_line : host_line);
    }
}

}  // namespace
}  // namespace quillmarsh::platform
