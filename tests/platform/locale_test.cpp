#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::platform {
namespace {

// The host reads the display language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in this order;
// the first one that is set and not empty decides. In each case a later variable disagrees.
TEST(HostDisplayLanguage, TheFirstSetVariableDecides) {
    if (path_separator() == '\\') GTEST_SKIP() << "Windows has the user's own setting";
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        bool german;
    };
    const Case cases[] = {
        {"de_DE", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
        {"en_GB", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", false},
        {nullptr, "de_AT.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
        {nullptr, "en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", false},
        {nullptr, nullptr, "de_CH.UTF-8", "en_US.UTF-8", true},
        {nullptr, nullptr, "en_US.UTF-8", "de_DE.UTF-8", false},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", true},
        {"", "", "", "de_DE.UTF-8", true},  // empty counts as unset
        {"", "en_US.UTF-8", "", "de_DE.UTF-8", false},
        {"de:en", "en_US.UTF-8", nullptr, nullptr, true},  // the first of a list
        {"en:de", "de_DE.UTF-8", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        test::EnvGuard env;
        const std::pair<const char*, const char*> variables[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        std::string trace;
        for (const auto& [name, value] : variables) {
            if (value) env.set(name, value);
            else env.unset(name);
            trace += std::string(name) + "=" + (value ? value : "<unset>") + " ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(user_display_language(), c.german ? 0x0407 : 0x0409);
    }
}

}  // namespace
}  // namespace quillmarsh::platform
