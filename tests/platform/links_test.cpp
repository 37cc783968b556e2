#include "platform/links.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::platform {
namespace {

TEST(Links, OnlyWebLinksAreOpened) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://quillmarsh.test/notes", true},
        {"HTTP://quillmarsh.test/", true},
        {"hTTpS://x", true},
        {"http:/x", false},
        {"https:x", false},
        {"", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"mailto:support@quillmarsh.test", false},
        {"javascript:alert(1)", false},
        {" https://x", false},
        {"ms-settings:", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_openable_link(c.url), c.openable) << c.url;
        // open_link must refuse by itself, and it is called only for refused addresses, so the
        // test opens no browser.
        if (!c.openable) {
            EXPECT_FALSE(open_link(c.url)) << c.url;
        }
    }
}

}  // namespace
}  // namespace quillmarsh::platform
