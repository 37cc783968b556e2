/*
 * Checks how a developer key is found, parsed, created and printed. The key file holds a 32-byte
 * seed as 64 hex digits, and the public key is derived from it. The first tests cover the path
 * rules and the parser alone. The fixture tests then work on real files in a temporary profile and
 * capture what the two command options print. Reading separates a file that cannot be read from
 * one that is missing or invalid, because provisioning may replace the latter but must leave the
 * former alone.
 */
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "signer/dev_key.hpp"
#include "signer/dev_key_options.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using test::cat;

using test::EnvGuard;
using test::TempDir;

// RFC 8032, section 7.1, test 1.
const std::string RFC_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The public key that belongs to RFC_SEED. Comparing against it shows that a seed was read
// correctly and not merely accepted.
const std::string RFC_PUBLIC = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// True for an empty text as well, so the test of a new key file checks the length separately.
bool is_lower_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DevKeyPath, FollowsTheEnvironment) {
    EnvGuard env;
    // An empty value counts as not set, so the path falls back to the profile.
    env.set("QUILLMARSH_KEY", "");
    env.set("USERPROFILE", "profile");
    EXPECT_EQ(resolve_dev_key_path(), platform::join_path(platform::join_path("profile", ".quillmarsh"), "launcher.key"));

    // An empty profile differs from a missing one: it gives a path relative to the working folder,
    // whereas an unset variable gives no path at all.
    env.set("USERPROFILE", "");
    EXPECT_EQ(resolve_dev_key_path(), platform::join_path(".quillmarsh", "launcher.key"));

    env.unset("USERPROFILE");
    EXPECT_EQ(resolve_dev_key_path(), std::nullopt);
    env.unset("QUILLMARSH_KEY");
    EXPECT_EQ(resolve_dev_key_path(), std::nullopt);

    // Used unchanged, even without a profile.
    env.set("QUILLMARSH_KEY", " keys/dev.key ");
    EXPECT_EQ(resolve_dev_key_path(), " keys/dev.key ");
}

TEST(DevKeyText, ReadersAcceptCaseAndWhiteSpace) {
    // The cases vary the surrounding white space and the case of the digits, also mixed within one
    // key. The last one uses white space outside ASCII. All must lead to the same public key.
    for (std::string text : {RFC_SEED, RFC_SEED + "\n", RFC_SEED + "\r\n", cat({"  ", RFC_SEED, " \t"}),
                             upper(RFC_SEED), cat({"\n", upper(RFC_SEED.substr(0, 10)), RFC_SEED.substr(10), "\n"}),
                             cat({"\xc2\xa0", RFC_SEED, "\xe3\x80\x80"})}) {
        auto pair = parse_dev_key(text);
        ASSERT_TRUE(pair) << text;
        EXPECT_EQ(pair->public_key_hex(), RFC_PUBLIC);
    }
}

TEST(DevKeyText, AnythingElseGivesNone) {
    for (std::string text : {
             // A key needs exactly 64 digits. The cases come close to that: 62, 63, 65 and 66
             // digits, then texts of 64 bytes with something else in place of a digit. White space
             // is allowed around the digits but not between them.
             std::string(),
             RFC_SEED.substr(0, 62),
             RFC_SEED.substr(0, 63),
             RFC_SEED + "0",
             RFC_SEED + "00",
             RFC_SEED.substr(0, 63) + "g",
             RFC_SEED.substr(0, 32) + " " + RFC_SEED.substr(32),
             RFC_SEED.substr(0, 62) + "\xc3\xa9",   // a non-ASCII character in place of two digits
             RFC_SEED.substr(0, 63) + "\xc3",       // not UTF-8
             cat({"\xff", RFC_SEED}),
             cat({"0x", RFC_SEED.substr(2)}),
         }) {
        EXPECT_FALSE(parse_dev_key(text)) << text;
    }
}

class DevKeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        // With this variable gone, the path is resolved from the profile and matches key_path().
        env.unset("QUILLMARSH_KEY");
        env.set("USERPROFILE", dir.path());
    }
    std::string key_path() const { return platform::join_path(dir.file(".quillmarsh"), "launcher.key"); }

    struct Output {
        std::string out, err;
    };
    // The sinks keep a reference to the Output, so it must live until the option has returned. The
    // text is appended during the call, as a string_view does not own its characters.
    static OutputSinks sinks(Output& o) {
        return {[&o](std::string_view s) { o.out += s; }, [&o](std::string_view s) { o.err += s; }};
    }
    Output provision() {
        Output o;
        provision_dev_key_option(sinks(o));
        return o;
    }
    Output print_public() {
        Output o;
        public_key_option(sinks(o));
        return o;
    }

    TempDir dir;
    EnvGuard env;
};

TEST_F(DevKeyFile, LoadReadsTheResolvedFile) {
    // Loading gives the same empty result for a missing file, a cut seed of 63 digits and a
    // missing profile.
    EXPECT_FALSE(load_dev_key());
    test::write_text(key_path(), upper(RFC_SEED) + "\n");
    auto pair = load_dev_key();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->public_key_hex(), RFC_PUBLIC);

    test::write_text(key_path(), RFC_SEED.substr(1));
    EXPECT_FALSE(load_dev_key());
    env.unset("USERPROFILE");
    EXPECT_FALSE(load_dev_key());
}

TEST_F(DevKeyFile, CreateWritesAnOwnerOnlySeedFile) {
    // The folder must not exist yet, so that the test shows create_dev_key making it.
    ASSERT_FALSE(platform::path_exists(dir.file(".quillmarsh")));
    auto created = create_dev_key(key_path());
    ASSERT_TRUE(created) << created.error();
    std::string text = test::read_text(key_path());
    // Just the 64 digits; a line break at the end would make it 65.
    EXPECT_EQ(text.size(), 64u);
    EXPECT_TRUE(is_lower_hex(text)) << text;
    EXPECT_TRUE(platform::is_owner_only(key_path()));

    auto seed = parse_dev_key(text);
    ASSERT_TRUE(seed);
    // The seed in the file, the returned key and the key loaded again must all agree.
    EXPECT_EQ(seed->seed(), created->seed());
    auto loaded = load_dev_key();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->public_key_hex(), created->public_key_hex());
    EXPECT_TRUE(is_lower_hex(created->public_key_hex()));

    // A second key is a different one.
    auto other = create_dev_key(dir.file("other.key"));
    ASSERT_TRUE(other);
    EXPECT_NE(other->seed(), created->seed());
}

TEST_F(DevKeyFile, CreateReplacesAnInvalidFileOwnerOnly) {
    test::write_text(key_path(), "not a key");
    // Makes sure the plain file starts without owner-only rights. Otherwise the later check could
    // pass without create_dev_key doing anything about them.
    ASSERT_FALSE(platform::is_owner_only(key_path()));
    auto created = create_dev_key(key_path());
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(test::read_text(key_path()).size(), 64u);
    EXPECT_TRUE(platform::is_owner_only(key_path()));
}

TEST_F(DevKeyFile, CreateReportsTheIoError) {
    test::write_text(dir.file("plain-file"), "x");
    // The parent of the wanted file is itself a plain file, so the key cannot be created there.
    auto created = create_dev_key(platform::join_path(dir.file("plain-file"), "launcher.key"));
    ASSERT_FALSE(created);
    EXPECT_NE(created.error().find(" (os error "), std::string::npos) << created.error();
}

TEST_F(DevKeyFile, ReadTellsUnreadableFromMissingAndInvalid) {
    auto missing = read_dev_key_file(key_path());
    // The outer result tells whether reading worked, the inner one whether a key was found.
    // Missing and invalid files are both a success without a key.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    test::write_text(key_path(), "zz");
    auto invalid = read_dev_key_file(key_path());
    ASSERT_TRUE(invalid);
    EXPECT_FALSE(*invalid);

    // A folder where the file should be cannot be read.
    auto folder = read_dev_key_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().code, 0);
}

TEST_F(DevKeyFile, ProvisionCreatesOnceAndKeeps) {
    auto first = provision();
    EXPECT_EQ(first.err, "");
    // 64 hex digits and a line break.
    ASSERT_EQ(first.out.size(), 65u);
    EXPECT_EQ(first.out.back(), '\n');
    std::string text = test::read_text(key_path());
    ASSERT_EQ(text.size(), 64u);
    EXPECT_TRUE(platform::is_owner_only(key_path()));

    // The second run finds a valid key, so it prints the same public key and leaves the file as it
    // was.
    auto second = provision();
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(test::read_text(key_path()), text);
    EXPECT_EQ(print_public().out, first.out);
}

TEST_F(DevKeyFile, ProvisionPrintsAnExistingKey) {
    test::write_text(key_path(), cat({" ", upper(RFC_SEED), "\n"}));
    auto o = provision();
    EXPECT_EQ(o.out, RFC_PUBLIC + "\n");
    EXPECT_EQ(o.err, "");
    // The key is accepted despite its space and upper case, and the file is not rewritten in a
    // tidier form.
    EXPECT_EQ(test::read_text(key_path()), cat({" ", upper(RFC_SEED), "\n"}));
}

TEST_F(DevKeyFile, ProvisionReplacesAFileWithoutAValidKey) {
    // One digit short, so the file can be read but holds no key, and a new one takes its place.
    test::write_text(key_path(), RFC_SEED.substr(0, 63));
    auto o = provision();
    EXPECT_EQ(o.err, "");
    std::string text = test::read_text(key_path());
    ASSERT_EQ(text.size(), 64u);
    EXPECT_NE(text, RFC_SEED.substr(0, 63));
    auto pair = parse_dev_key(text);
    ASSERT_TRUE(pair);
    EXPECT_EQ(o.out, pair->public_key_hex() + "\n");
}

TEST_F(DevKeyFile, ProvisionReportsAnUnreadableFileAndKeepsIt) {
    // A folder stands for a file that exists but cannot be read.
    ASSERT_TRUE(platform::create_directories(key_path()));
    auto o = provision();
    EXPECT_EQ(o.out, "");
    // The message is the plain read error for the same path, which shows that provisioning stopped
    // at reading.
    EXPECT_EQ(o.err, cat({"error: ", platform::read_file(key_path()).error().text(), "\n"}));
    EXPECT_TRUE(platform::is_directory(key_path()));
}

TEST_F(DevKeyFile, ProvisionWithoutAPath) {
    env.unset("USERPROFILE");
    auto o = provision();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: no APPDATA folder\n");
}

TEST_F(DevKeyFile, ProvisionReportsAFailedCreate) {
    test::write_text(dir.file("plain-file"), "x");
    env.set("QUILLMARSH_KEY", platform::join_path(dir.file("plain-file"), "launcher.key"));
    auto o = provision();
    EXPECT_EQ(o.out, "");
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    ASSERT_EQ(o.err.rfind("error: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(" (os error "), std::string::npos) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
}

TEST_F(DevKeyFile, PublicPrintsTheKeyOrAnEmptyLine) {
    EXPECT_EQ(print_public().out, "\n");
    // Printing never creates a key, unlike provisioning.
    EXPECT_FALSE(platform::path_exists(key_path()));
    test::write_text(key_path(), RFC_SEED);
    auto o = print_public();
    EXPECT_EQ(o.out, RFC_PUBLIC + "\n");
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace quillmarsh
