/*
 * Computes a file's SHA-256 piece by piece with OpenSSL, and turns clock ticks counted from 1601
 * into Unix seconds.
 */
#include "verify/digest.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {

namespace {

constexpr std::size_t HASH_BUFFER_SIZE = 1024 * 1024;
// 134774 days lie between the two dates: times 86400 seconds and 10000000 ticks.
constexpr std::int64_t TICKS_1601_TO_1970 = 116444736000000000;
constexpr std::int64_t TICKS_PER_SECOND = 10000000;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Expected<std::string, std::string> hash_file_sha256(const std::string& path) {
    auto file = platform::FileReader::open(path);
    if (!file) return unexpected(file.error().text());

    // One buffer for the whole file, however large it is.
    std::vector<char> buffer(HASH_BUFFER_SIZE, 0);
    // The deleter frees the context on every way out, including a read error halfway.
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return unexpected(std::string("SHA-256 is not available"));
    }
    for (;;) {
        auto n = file->read(buffer);
        if (!n) return unexpected(n.error().text());
        // A read of 0 bytes is the end; an empty file gets here at once and yields the digest of
        // no bytes.
        if (*n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), *n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    append_hex(std::span<const std::uint8_t>(digest, length), hex);
    return hex;
}

std::int64_t unix_time_from_ticks_since_1601(std::int64_t ticks) {
    // Times before 1970 become 0 and not negative. Later ones lose their fraction: 15000000 ticks
    // after 1970 give 1.
    if (ticks < TICKS_1601_TO_1970) return 0;
    return (ticks - TICKS_1601_TO_1970) / TICKS_PER_SECOND;
}

std::int64_t current_unix_time() {
    return unix_time_from_ticks_since_1601(platform::wall_clock_ticks_since_1601());
}

}  // namespace quillmarsh
