#pragma once
// The service's signing keys: a root key pair, two certified document keys and one release key
// per program. Made on first start into the state folder (owner-only files) and read back later;
// the root public key is also written to root_public_key.txt for launcher builds and tests.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "signing/signing.hpp"

namespace quillmarsh::service {

struct CertifiedSigner {
    signing::SigningKey key;
    std::string key_id;
    nlohmann::json key_cert;  // valid from a day before the service started for a year
};

class ServiceKeys {
public:
    // Reads or makes the keys in `<state_dir>/keys`; the error text when that fails.
    static std::optional<std::string> load_or_create(const std::string& state_dir, std::optional<ServiceKeys>& out);

    const signing::SigningKey& root() const { return root_; }
    std::string root_public_key() const { return root_.public_key_hex(); }
    // Document signer 1 or 2 (anything else gives 1).
    const CertifiedSigner& document_signer(int which) const { return which == 2 ? doc2_ : doc1_; }
    // The release signer for a program id ("launcher" for the launcher's installer).
    const CertifiedSigner& release_signer(const std::string& program_id);

    // A certificate for `key` made now with other validity or scope (for fault switches).
    nlohmann::json certificate(const signing::SigningKey& key, const std::string& key_id, std::int64_t not_before,
                               std::int64_t not_after, const std::string& scope) const;

private:
    ServiceKeys(std::string keys_dir, signing::SigningKey root, CertifiedSigner doc1, CertifiedSigner doc2)
        : keys_dir_(std::move(keys_dir)), root_(std::move(root)), doc1_(std::move(doc1)), doc2_(std::move(doc2)) {}
    std::string keys_dir_;
    signing::SigningKey root_;
    CertifiedSigner doc1_;
    CertifiedSigner doc2_;
    std::map<std::string, CertifiedSigner> release_;
};

}  // namespace quillmarsh::service
