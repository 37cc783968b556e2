#pragma once
// Signed documents made in the test, and a way to have the local service hand them out.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/service_target.hpp"
#include "service_access.hpp"
#include "signing/signing.hpp"

namespace quillmarsh::test {

class DocSigner {
public:
    DocSigner()
        : root_(signing::SigningKey::generate()),
          key1_(signing::SigningKey::generate()),
          key2_(signing::SigningKey::generate()) {
        cert1_ = certificate(key1_, "doc-1");
        cert2_ = certificate(key2_, "doc-2");
    }

    std::string root_public_key() const { return root_.public_key_hex(); }

    // An envelope text of a document payload; `signer` 1 or 2 picks the certified key.
    std::string document(nlohmann::json payload, int signer = 1, int indent = -1) const {
        const auto& key = signer == 1 ? key1_ : key2_;
        const auto& cert = signer == 1 ? cert1_ : cert2_;
        return signing::sign_document(key, cert, payload).dump(indent);
    }
    // The same with the payload's exact bytes.
    std::string document_text(std::string_view payload_text, int signer = 1) const {
        const auto& key = signer == 1 ? key1_ : key2_;
        const auto& cert = signer == 1 ? cert1_ : cert2_;
        return signing::sign_document_text(key, cert, payload_text).dump();
    }
    std::string document(std::int64_t seq, std::int64_t issued, std::int64_t expires,
                         nlohmann::json extra = nlohmann::json::object(), int signer = 1) const {
        extra["seq"] = seq;
        extra["issued"] = issued;
        extra["expires"] = expires;
        return document(std::move(extra), signer);
    }

    // The service's path that answers with exactly `body` (API base = the service's origin).
    static std::string answer_path(const std::string& body, int status = 200, int delay_ms = 0) {
        std::string path = "/_test/answer?status=" + std::to_string(status) + "&body=" + url_encode(body);
        if (delay_ms) path += "&delay_ms=" + std::to_string(delay_ms);
        return path;
    }

    // Requests go to the service's origin itself, checked with this signer's root key.
    ServiceTarget target() const { return {service_origin(), {root_public_key()}}; }
    // Nothing listens there: every request fails to connect.
    ServiceTarget offline_target() const { return {"http://127.0.0.1:1", {root_public_key()}}; }

private:
    nlohmann::json certificate(const signing::SigningKey& key, const char* id) const {
        return signing::make_key_certificate(root_, key.public_key_hex(), id, 0,
                                             std::numeric_limits<std::int64_t>::max(), "control");
    }
    signing::SigningKey root_, key1_, key2_;
    nlohmann::json cert1_, cert2_;
};

}  // namespace quillmarsh::test
