/*
 * Keeps the service's signing identity in seed files and lets the root key certify the others.
 * load_or_create handles the root seed first, because the root signs both document certificates,
 * and fills its output only after each step has succeeded. Release keys come later: release_signer
 * prepares one when a program id is first asked for and keeps it in release_. Seeds carry over
 * from one start to the next, while certificates are made again in each process from the current
 * time.
 */
#include "service_keys.hpp"

#include "platform/fs.hpp"
#include "verify/digest.hpp"

namespace quillmarsh::service {

namespace {

constexpr std::int64_t DAY = 86400;

// The key in `<dir>/<name>.seed` (64 hex digits), made when missing. A file that exists but does
// not hold a key is an error: replacing it would silently change the service's identity.
std::optional<signing::SigningKey> load_or_make_seed(const std::string& dir, const std::string& name,
                                                     std::string& error) {
    std::string path = platform::join_path(dir, name + ".seed");
    if (platform::path_exists(path)) {
        auto text = platform::read_file(path);
        if (!text) {
            error = path + ": " + text.error().text();
            return std::nullopt;
        }
        // A seed that does not parse leaves `key` empty, so one return serves both outcomes;
        // callers test the optional, not the error text.
        auto key = signing::SigningKey::from_seed_hex(*text);
        if (!key) error = path + ": not a key";
        return key;
    }
    auto key = signing::SigningKey::generate();
    // The key is handed out only once its seed is stored; otherwise the next start would make a
    // different one.
    if (auto written = platform::write_file_atomic(path, key.seed_hex(), {.owner_only = true}); !written) {
        error = path + ": " + written.error().text();
        return std::nullopt;
    }
    return key;
}

}  // namespace

std::optional<std::string> ServiceKeys::load_or_create(const std::string& state_dir, std::optional<ServiceKeys>& out) {
    std::string dir = platform::join_path(state_dir, "keys");
    if (auto made = platform::create_directories(dir); !made) return dir + ": " + made.error().text();
    std::string error;
    auto root = load_or_make_seed(dir, "root", error);
    if (!root) return error;
    auto doc1 = load_or_make_seed(dir, "document-1", error);
    if (!doc1) return error;
    auto doc2 = load_or_make_seed(dir, "document-2", error);
    if (!doc2) return error;

    // Written on every start, so the file follows the root seed even if someone deleted or edited
    // it.
    std::string public_path = platform::join_path(state_dir, "root_public_key.txt");
    if (auto written = platform::write_file_atomic(public_path, root->public_key_hex() + "\n"); !written) {
        return public_path + ": " + written.error().text();
    }

    std::int64_t now = current_unix_time();
    auto certified = [&](const signing::SigningKey& key, const std::string& id) {
        return CertifiedSigner{key, id,
                               signing::make_key_certificate(*root, key.public_key_hex(), id, now - DAY,
                                                             now + 365 * DAY, "control")};
    };
    // The constructor is private, so the object is built here and moved into the optional.
    out.emplace(ServiceKeys(dir, *root, certified(*doc1, "service-document-1"),
                            certified(*doc2, "service-document-2")));
    return std::nullopt;
}

// The reference stays valid when other programs are added later, since a std::map does not move
// its nodes.
const CertifiedSigner& ServiceKeys::release_signer(const std::string& program_id) {
    auto it = release_.find(program_id);
    if (it != release_.end()) return it->second;
    std::string error;
    // Program ids reach here only after the allowed-name check of the caller.
    auto key = load_or_make_seed(keys_dir_, "release-" + program_id, error);
    signing::SigningKey chosen = key ? *key : signing::SigningKey::generate();
    std::int64_t now = current_unix_time();
    std::string id = "service-release-" + program_id;
    // The scope ties the key to one program: "launcher" gives the key id
    // "service-release-launcher" and the scope "release:launcher".
    CertifiedSigner signer{chosen, id,
                           signing::make_key_certificate(root_, chosen.public_key_hex(), id, now - DAY, now + 365 * DAY,
                                                         "release:" + program_id)};
    return release_.emplace(program_id, std::move(signer)).first->second;
}

nlohmann::json ServiceKeys::certificate(const signing::SigningKey& key, const std::string& key_id,
                                        std::int64_t not_before, std::int64_t not_after,
                                        const std::string& scope) const {
    return signing::make_key_certificate(root_, key.public_key_hex(), key_id, not_before, not_after, scope);
}

}  // namespace quillmarsh::service
