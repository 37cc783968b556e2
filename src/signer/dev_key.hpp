#pragma once
// The developer key: an Ed25519 key pair whose secret seed lives in the text file launcher.key.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/fs.hpp"

namespace quillmarsh {

// A developer key pair. The seed is overwritten with zeros when the pair goes (also the moved-from
// copy); it is never copied.
class DevKeyPair {
public:
    // None only when the crypto library fails.
    static std::optional<DevKeyPair> from_seed(std::span<const std::uint8_t, 32> seed);
    DevKeyPair(DevKeyPair&& other) noexcept;
    DevKeyPair& operator=(DevKeyPair&& other) noexcept;
    DevKeyPair(const DevKeyPair&) = delete;
    DevKeyPair& operator=(const DevKeyPair&) = delete;
    ~DevKeyPair();

    const std::array<std::uint8_t, 32>& seed() const { return seed_; }
    const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
    // The public key as 64 lower-case hex digits.
    std::string public_key_hex() const;

private:
    DevKeyPair() = default;
    std::array<std::uint8_t, 32> seed_{};
    std::array<std::uint8_t, 32> public_key_{};
};

// QUILLMARSH_KEY when set and not empty, else USERPROFILE\.quillmarsh\launcher.key, else none.
std::optional<std::string> resolve_dev_key_path();

// The key pair in a key file's text: 64 hex digits of either case, white space around them
// allowed; none for anything else.
std::optional<DevKeyPair> parse_dev_key(std::string_view text);

// The key pair in the file at `path`: none when the file is missing or holds no valid key, the
// I/O error when it exists but cannot be read (so that it is not taken for a missing key).
platform::IoResult<std::optional<DevKeyPair>> read_dev_key_file(const std::string& path);

// The key pair of the file at resolve_dev_key_path(), or none for any failure.
std::optional<DevKeyPair> load_dev_key();

// Draws a new seed, writes it to `path` (owner-only, replacing whatever stood there, its folder
// created) and returns its key pair, or the I/O error's text.
Expected<DevKeyPair, std::string> create_dev_key(const std::string& path);

}  // namespace quillmarsh
