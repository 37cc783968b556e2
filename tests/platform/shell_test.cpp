// Handing links to the system: the web-link and mail-link rules, and that each opener refuses
// the other kind without handing anything on.
#include <gtest/gtest.h>

#include "platform/links.hpp"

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

}  // namespace
}  // namespace quillmarsh::platform
