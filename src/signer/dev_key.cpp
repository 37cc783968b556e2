/*
 * Makes, stores and reads back an Ed25519 key pair. Creation draws a random seed, derives the pair
 * and writes the seed as hex. Loading resolves the path, reads the file, decodes the hex and
 * derives the public key again, since the file holds the seed alone. A pair passes from owner to
 * owner by moves, and each move wipes the seed left behind.
 */
#include "signer/dev_key.hpp"

#include <openssl/crypto.h>

#include "text/json_text.hpp"
#include "text/unicode_text.hpp"
#include "platform/env.hpp"
#include "platform/system.hpp"
#include "verify/ed25519.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {

namespace {

// Clears a text that held secret digits before its memory is given back.
struct Scrub {
    std::string& text;
    // Runs on each way out of the scope, early returns included. Declare it after the text it
    // refers to: locals die in reverse order, so the text is still alive here.
    ~Scrub() {
        if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    }
};

}  // namespace

std::optional<DevKeyPair> DevKeyPair::from_seed(std::span<const std::uint8_t, 32> seed) {
    auto public_key = ed25519_public_key_from_seed(seed);
    if (!public_key) return std::nullopt;
    DevKeyPair pair;
    std::copy(seed.begin(), seed.end(), pair.seed_.begin());
    pair.public_key_ = *public_key;
    return pair;
}

DevKeyPair::DevKeyPair(DevKeyPair&& other) noexcept : seed_(other.seed_), public_key_(other.public_key_) {
    // Moving an array copies it, so without this wipe the source would still hold the seed.
    OPENSSL_cleanse(other.seed_.data(), other.seed_.size());
}

DevKeyPair& DevKeyPair::operator=(DevKeyPair&& other) noexcept {
    // Without this test, assigning a pair to itself would wipe its own seed.
    if (this != &other) {
        seed_ = other.seed_;
        public_key_ = other.public_key_;
        OPENSSL_cleanse(other.seed_.data(), other.seed_.size());
    }
    return *this;
}

DevKeyPair::~DevKeyPair() { OPENSSL_cleanse(seed_.data(), seed_.size()); }

std::string DevKeyPair::public_key_hex() const {
    std::string hex;
    append_hex(public_key_, hex);
    return hex;
}

std::optional<std::string> resolve_dev_key_path() {
    auto explicit_path = platform::get_env("QUILLMARSH_KEY");
    if (explicit_path && !explicit_path->empty()) return explicit_path;
    auto profile = platform::get_env("USERPROFILE");
    if (!profile) return std::nullopt;
    return platform::join_path(platform::join_path(*profile, ".quillmarsh"), "launcher.key");
}

std::optional<DevKeyPair> parse_dev_key(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto seed = decode_hex(trim_unicode_whitespace(text));
    if (!seed) return std::nullopt;
    std::optional<DevKeyPair> pair;
    // 64 digits decode to 32 bytes. Another length leaves the pair empty, but the decoded bytes
    // are still wiped below.
    if (seed->size() == 32) pair = DevKeyPair::from_seed(std::span<const std::uint8_t, 32>(seed->data(), 32));
    OPENSSL_cleanse(seed->data(), seed->size());
    return pair;
}

platform::IoResult<std::optional<DevKeyPair>> read_dev_key_file(const std::string& path) {
    auto text = platform::read_file(path);
    if (!text) {
        // Existence is asked only after a failed read; it separates a missing file (none) from one
        // that is there but unreadable (error).
        if (!platform::path_exists(path)) return std::optional<DevKeyPair>();
        return unexpected(std::move(text.error()));
    }
    Scrub scrub{*text};
    return parse_dev_key(*text);
}

std::optional<DevKeyPair> load_dev_key() {
    auto path = resolve_dev_key_path();
    if (!path) return std::nullopt;
    auto pair = read_dev_key_file(*path);
    if (!pair) return std::nullopt;
    // A pair cannot be copied, so the inner optional has to be moved out.
    return std::move(*pair);
}

Expected<DevKeyPair, std::string> create_dev_key(const std::string& path) {
    std::array<std::uint8_t, 32> seed;
    platform::secure_random(seed);
    auto pair = DevKeyPair::from_seed(seed);
    std::string hex;
    Scrub scrub{hex};
    append_hex(seed, hex);
    // The pair and the hex text now hold what is needed, so the array is wiped before the first
    // return.
    OPENSSL_cleanse(seed.data(), seed.size());
    if (!pair) return unexpected(std::string("the key pair cannot be derived"));

    std::string folder = platform::parent_path(path);
    if (!folder.empty()) {
        auto made = platform::create_directories(folder);
        if (!made) return unexpected(made.error().text());
    }
    // A fresh owner-only file replaces whatever stood there, so the seed never lands in a file
    // that others may read.
    auto written = platform::write_file_atomic(path, hex, platform::WriteOptions{.owner_only = true});
    if (!written) return unexpected(written.error().text());
    return std::move(*pair);
}

}  // namespace quillmarsh
