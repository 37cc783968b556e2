/*
 * Checks the hashing of files and the conversion of system ticks to Unix seconds. Digests are
 * compared with fixed values for tiny files and with a one-call OpenSSL hash for large ones, and
 * failures must carry the operating system's error text. An optional test runs the benchmark
 * program on a file and makes sure the content survives. The time tests cover the limits of the
 * conversion first and then compare the current time with the system clock.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "verify/digest.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {
namespace {

using test::cat;

// The reference for the large files: it hashes the whole string in a single call, so it cannot
// share a mistake in how hash_file_sha256 splits its reads.
std::string sha256_in_one_piece(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    append_hex(std::span<const std::uint8_t>(digest, length), hex);
    return hex;
}

TEST(HashFileSha256, KnownDigests) {
    test::TempDir dir;
    test::write_text(dir.file("empty"), "");
    test::write_text(dir.file("abc"), "abc");
    auto empty = hash_file_sha256(dir.file("empty"));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto abc = hash_file_sha256(dir.file("abc"));
    ASSERT_TRUE(abc) << abc.error();
    EXPECT_EQ(*abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashFileSha256, SizesAroundTheBufferMatchOnePiece) {
    test::TempDir dir;
    constexpr std::size_t MIB = 1024 * 1024;
    // One byte less, exactly and one byte more than a MiB test the edge of a block; the last size
    // adds several full blocks and a partial one at the end.
    for (std::size_t size : {MIB - 1, MIB, MIB + 1, 3 * MIB + 12345}) {
        std::string bytes(size, '\0');
        // i * 131 alone repeats every 256 bytes, which would make all full MiB blocks equal.
        // Adding i / 4099 makes them differ, so a block that is skipped, repeated or swapped
        // changes the digest.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
        std::string path = dir.file(cat({"f", std::to_string(size)}));
        test::write_text(path, bytes);
        auto hash = hash_file_sha256(path);
        ASSERT_TRUE(hash) << hash.error();
        EXPECT_EQ(*hash, sha256_in_one_piece(bytes)) << size;
    }
}

TEST(HashFileSha256, UnreadablePathGivesTheIoErrorText) {
    test::TempDir dir;
    std::string missing = dir.file("missing.zip");
    auto hash = hash_file_sha256(missing);
    ASSERT_FALSE(hash);
    // The error has to be the same text that read_file gives for this path, so both report a
    // failed read alike.
    EXPECT_EQ(hash.error(), platform::read_file(missing).error().text());
    EXPECT_NE(hash.error().find("(os error 2)"), std::string::npos) << hash.error();

    auto folder = hash_file_sha256(dir.path());
    ASSERT_FALSE(folder);
    // Reading a folder fails with a different number depending on the system, so only the form of
    // the message is checked.
    EXPECT_NE(folder.error().find(" (os error "), std::string::npos) << folder.error();
}

#ifdef QM_BENCH_HASH_EXE
TEST(HashBenchmark, AGivenFileIsOnlyRead) {
    test::TempDir dir;
    // The apostrophe and the space also test that the path reaches the program as one argument.
    const std::string file = dir.file("user's own.bin");
    test::write_text(file, "keep me");
    platform::ProcessOptions bench;
    bench.program = QM_BENCH_HASH_EXE;
    bench.args = {file};
    auto run = platform::run_captured(bench, std::nullopt, std::chrono::seconds(60));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 0) << run->stderr_bytes;
    EXPECT_EQ(test::read_text(file), "keep me");
}
#endif

// Ticks are 100 ns long, so 10,000,000 make a second, and EPOCH is the tick count where Unix time
// is zero. Anything earlier, negative input included, gives 0. Fractions are dropped:
// 17,000,000,005,000,000 ticks after EPOCH are 1,700,000,000.5 seconds and give 1,700,000,000.
TEST(UnixTime, FromTicksSince1601) {
    constexpr std::int64_t EPOCH = 116444736000000000;
    struct Case {
        std::int64_t ticks, seconds;
    } cases[] = {
        {0, 0},
        {EPOCH - 1, 0},
        {EPOCH, 0},
        {EPOCH + 9'999'999, 0},
        {EPOCH + 10'000'000, 1},
        {EPOCH + 17'000'000'005'000'000, 1'700'000'000},
        {std::numeric_limits<std::int64_t>::max(), (std::numeric_limits<std::int64_t>::max() - EPOCH) / 10'000'000},
        {-5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(unix_time_from_ticks_since_1601(c.ticks), c.seconds) << c.ticks;
}

TEST(UnixTime, FollowsTheSystemClock) {
    auto expected = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // The two clocks are read one after the other, so a few seconds of difference are allowed.
    EXPECT_NEAR(static_cast<double>(current_unix_time()), static_cast<double>(expected), 5.0);
}

}  // namespace
}  // namespace quillmarsh
