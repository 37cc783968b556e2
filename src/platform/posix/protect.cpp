/*
 * Encrypts text with AES-256-GCM under a key kept in a file of the user's, and decrypts it again.
 * Encrypting creates the key file if there is none; decrypting only reads it, as a new key
 * couldn't open old data. Both sides rely on the same blob layout and feed the magic to the cipher
 * as additional data. Key file or cipher errors, and blobs that don't verify, give an empty
 * result.
 */
#include "platform/protect.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system.hpp"

namespace quillmarsh::platform {

namespace {

// Blob layout: magic, nonce, ciphertext, tag. The magic is authenticated too.
constexpr std::string_view MAGIC = "QMPROT1\n";
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
// With the 8-byte magic and the nonce, a blob is 36 bytes longer than its text: 100 bytes become
// 136.
constexpr std::size_t TAG_SIZE = 16;

using Key = std::array<std::uint8_t, KEY_SIZE>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key{};
    // A plain memset just before the object dies could be optimised away; OPENSSL_cleanse isn't.
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

// The explicit path wins, then XDG_CONFIG_HOME, then HOME. A variable set to nothing counts as
// unset, and with none of them the result is empty, which load_key reports as failure.
std::string key_file_path() {
    if (const char* explicit_path = std::getenv("QUILLMARSH_PROTECT_KEY_FILE");
        explicit_path && *explicit_path) {
        return explicit_path;
    }
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/quillmarsh/protect.key";
}

// Accepts a file of exactly KEY_SIZE bytes and leaves `key` untouched otherwise.
bool read_key(const std::string& path, Key& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The spare byte exposes a file that is too long: with 40 bytes on disk reading stops at 33,
    // which isn't 32.
    std::uint8_t buffer[KEY_SIZE + 1];
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file and read errors both stop here; the length check below decides.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof buffer) break;
    }
    ::close(fd);
    bool ok = got == KEY_SIZE;
    if (ok) std::memcpy(key.data(), buffer, KEY_SIZE);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return ok;
}

// Creates the folders above the key file, owner-only where this call makes them.
void create_parent_folders(const std::string& path) {
    // Starts at 1 to skip the root slash: /a/b/k makes /a, then /a/b. Results are ignored because
    // the folders often exist; a folder that is really missing shows when the temporary file can't
    // be opened.
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos;
         pos = path.find('/', pos + 1)) {
        ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
}

// A new key is written to a private temporary file and linked into place, so two processes that
// start at once agree on one key and nobody ever reads a half-written one.
bool create_key(const std::string& path, Key& key) {
    create_parent_folders(path);
    Key fresh{};
    secure_random(fresh);
    std::uint8_t suffix_bytes[8];
    secure_random(suffix_bytes);
    // The temporary file sits beside the key because a hard link can't cross file systems. The
    // random suffix and O_EXCL keep two processes from sharing one.
    std::string tmp = path + ".tmp";
    for (auto b : suffix_bytes) tmp += "0123456789abcdef"[b & 15];
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The bytes are flushed to disk before the link gives them their final name.
    bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
                   ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even if writing failed.
    written = ::close(fd) == 0 && written;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    // Unlike rename, link fails when the name exists, so the first process to get here wins and
    // its key isn't overwritten.
    bool linked = written && ::link(tmp.c_str(), path.c_str()) == 0;
    // Saved now because unlink may change errno. It only means something if link was called, which
    // is why `written` is tested again beside it.
    int link_error = errno;
    ::unlink(tmp.c_str());
    if (!linked && !(written && link_error == EEXIST)) return false;
    // Whoever won the race, the file in place is the key.
    return read_key(path, key);
}

// Tries the existing file first; a new key is made only if `create` is set and nothing is found at
// the path.
bool load_key(bool create, Key& key) {
    std::string path = key_file_path();
    if (path.empty()) return false;
    if (read_key(path, key)) return true;
    if (!create) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return false;  // a damaged key is never replaced
    return create_key(path, key);
}

// Freeing a null context is allowed, so a failed allocation is left for the users to test.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL takes these lengths as int.
bool fits_int(std::size_t n) { return n <= 0x7FFFFFFF; }

}  // namespace

std::optional<std::string> protect_user_data(std::string_view plain) {
    if (!fits_int(plain.size())) return std::nullopt;
    KeyHolder holder;
    if (!load_key(true, holder.key)) return std::nullopt;
    std::uint8_t nonce[NONCE_SIZE];
    // Each call needs a new nonce, since GCM loses its protection when one is used twice with the
    // same key. The same text therefore gives a different blob each time.
    secure_random(nonce);

    std::string blob(MAGIC);
    blob.append(reinterpret_cast<const char*>(nonce), NONCE_SIZE);
    std::size_t body_at = blob.size();
    // Brought to full size before `body` is taken, as later growth could move the buffer.
    blob.resize(body_at + plain.size() + TAG_SIZE);
    auto* body = reinterpret_cast<unsigned char*>(blob.data() + body_at);

    CipherContext c;
    int len = 0;
    int tail = 0;
    // The order matters: cipher, nonce length, then key and nonce. The update without an output
    // buffer adds the magic as authenticated data, and the tag exists only after the final call.
    // GCM doesn't pad, so the tag lies right behind plain.size() bytes. The first failure skips
    // the rest.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, holder.key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(MAGIC.data()),
                          static_cast<int>(MAGIC.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, body + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, body + plain.size()) != 1) {
        return std::nullopt;
    }
    return blob;
}

std::optional<std::string> unprotect_user_data(std::string_view blob) {
    // The minimum of 36 bytes is a blob of empty text; shorter input would make the subtraction
    // for plain_size wrap.
    if (blob.size() < MAGIC.size() + NONCE_SIZE + TAG_SIZE || blob.substr(0, MAGIC.size()) != MAGIC ||
        !fits_int(blob.size())) {
        return std::nullopt;
    }
    KeyHolder holder;
    if (!load_key(false, holder.key)) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + MAGIC.size());
    std::string_view sealed = blob.substr(MAGIC.size() + NONCE_SIZE);
    std::size_t plain_size = sealed.size() - TAG_SIZE;
    const auto* cipher = reinterpret_cast<const unsigned char*>(sealed.data());
    // A copy, because the control call takes a non-const pointer.
    std::string tag(sealed.substr(plain_size));

    std::string plain(plain_size, '\0');
    CipherContext c;
    int len = 0;
    int tail = 0;
    // Follows the steps of encryption, but the expected tag is set before the final call, which is
    // the one that compares it.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, holder.key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(MAGIC.data()),
                          static_cast<int>(MAGIC.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, cipher,
                          static_cast<int>(plain_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) != 1) {
        // The text is decrypted before the tag is checked, so on failure it is unverified and is
        // wiped instead of returned.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace quillmarsh::platform
