// Every state file is saved as a new file that replaces the old one, never written into.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "main/settings.hpp"
#include "platform/fs.hpp"
#include "server/endpoints.hpp"
#include "server/session.hpp"
#include "server/trust.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

TEST(StateFiles, ASaveReplacesTheFileAndLeavesItsOtherNamesAlone) {
    test::TempDir dir;
    test::EnvGuard env;
    env.set("APPDATA", dir.file("roaming"));
    env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("protect.key"));
    const std::string data = dir.file("roaming/Quillmarsh");

    struct Case {
        const char* name;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"launcher.json", [] { save_settings(make_default_settings()); }},
        {"trust.json", [] { save_trust_cache(Trust{{{"terms", 4}}, {"k1"}, {}}); }},
        {"session.dat",
         [] {
             Session session;
             session.refresh_token = "refresh";
             session.account.id = "acc";
             SESSION.replace(session);
             save_session();
             SESSION.replace(std::nullopt);
         }},
        // A device id too short to keep is replaced by a new one.
        {"device.txt", [] { (void)load_or_create_device_id(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = platform::join_path(data, c.name);
        test::write_text(path, "old");
        // A hard link is a second name of the same file: it keeps the old bytes only when the
        // save makes a new file instead of writing into the old one.
        std::string other = dir.file(std::string("other name of ") + c.name);
        std::filesystem::create_hard_link(std::filesystem::u8path(path), std::filesystem::u8path(other));
        c.save();
        EXPECT_NE(test::read_text(path), "old");
        EXPECT_FALSE(test::read_text(path).empty());
        EXPECT_EQ(test::read_text(other), "old");
    }
}

}  // namespace
}  // namespace quillmarsh
