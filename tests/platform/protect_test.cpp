#include "platform/protect.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// The host keeps its key in a file; point it at a fresh folder so tests never touch the user's.
class ProtectTest : public ::testing::Test {
protected:
    void SetUp() override { env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("keys/protect.key")); }
    static bool host() { return platform::path_separator() == '/'; }
    test::TempDir dir;
    test::EnvGuard env;
};

TEST_F(ProtectTest, RoundTripGivesTheBytesBack) {
    for (std::string plain : {std::string("{\"refresh_token\":\"r\"}"), std::string(),
                              std::string("\0\xff\x01 binary", 10), std::string(5000, 'x')}) {
        auto blob = platform::protect_user_data(plain);
        ASSERT_TRUE(blob.has_value());
        EXPECT_EQ(blob->find("refresh_token"), std::string::npos);
        auto back = platform::unprotect_user_data(*blob);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
    }
}

TEST_F(ProtectTest, EachProtectionIsFresh) {
    auto a = platform::protect_user_data("same");
    auto b = platform::protect_user_data("same");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST_F(ProtectTest, RefusesWhatItDidNotMake) {
    ASSERT_TRUE(platform::protect_user_data("make the key").has_value());
    EXPECT_FALSE(platform::unprotect_user_data("{\"refresh_token\":\"r\",\"last_online\":1}"));
    EXPECT_FALSE(platform::unprotect_user_data(""));
    auto blob = platform::protect_user_data("secret text");
    ASSERT_TRUE(blob.has_value());
    // Every byte of the host's blob is authenticated; the system's blob format leaves some header
    // fields unchecked, so there only its signature at the end is changed.
    std::vector<std::size_t> positions = {blob->size() - 1};
    if (host()) positions = {0, blob->size() / 2, blob->size() - 1};
    for (std::size_t at : positions) {
        std::string damaged = *blob;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        EXPECT_FALSE(platform::unprotect_user_data(damaged)) << "byte " << at;
    }
    EXPECT_FALSE(platform::unprotect_user_data(blob->substr(0, blob->size() - 1)));
}

TEST_F(ProtectTest, HostKeyFileIsPrivateAndBindsTheBlob) {
    if (!host()) GTEST_SKIP() << "the host keeps its own key file";
    auto blob = platform::protect_user_data("bound to this key");
    ASSERT_TRUE(blob.has_value());
    std::string key_path = dir.file("keys/protect.key");
    ASSERT_TRUE(platform::is_regular_file(key_path));
    EXPECT_TRUE(platform::is_owner_only(key_path));
    EXPECT_EQ(test::read_text(key_path).size(), 32u);

    // Another key (another user's) cannot open it.
    env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("other/protect.key"));
    ASSERT_TRUE(platform::protect_user_data("other key").has_value());
    EXPECT_FALSE(platform::unprotect_user_data(*blob));

    // Without any key file nothing can be opened, and unprotecting creates none.
    env.set("QUILLMARSH_PROTECT_KEY_FILE", dir.file("none/protect.key"));
    EXPECT_FALSE(platform::unprotect_user_data(*blob));
    EXPECT_FALSE(platform::path_exists(dir.file("none/protect.key")));

    env.set("QUILLMARSH_PROTECT_KEY_FILE", key_path);
    EXPECT_EQ(platform::unprotect_user_data(*blob), "bound to this key");
}

TEST_F(ProtectTest, HostDamagedKeyFileIsNotReplaced) {
    if (!host()) GTEST_SKIP() << "the host keeps its own key file";
    std::string key_path = dir.file("keys/protect.key");
    test::write_text(key_path, "short");
    EXPECT_FALSE(platform::protect_user_data("x"));
    EXPECT_EQ(test::read_text(key_path), "short");
}

}  // namespace
}  // namespace quillmarsh
