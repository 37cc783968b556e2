// Signed envelopes, documents, key certificates and release signatures as the service sends them:
// the input is the envelope text. Nothing here is signed by the trusted key, so nothing may pass.
#include "fuzz_support.hpp"
#include "signing/signing.hpp"
#include "text/strict_json.hpp"
#include "verify/signed_data.hpp"

namespace {

const std::vector<std::string>& root_keys() {
    static const std::vector<std::string> keys{quillmarsh::signing::SigningKey::generate().public_key_hex()};
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    auto envelope = parse_json_strict(fuzz::as_text(data, size));
    if (!envelope) return 0;
    TrustContext context{root_keys(), {}, 1800000000};
    fuzz::require(!verify_document(*envelope, context, 0), "no document passes without the root key");
    fuzz::require(!verify_key_certificate(*envelope, context, "control"), "no certificate passes without the root key");
    std::string signature = envelope->is_object() && envelope->contains("signature") &&
                                    (*envelope)["signature"].is_string()
                                ? (*envelope)["signature"].get<std::string>()
                                : std::string();
    fuzz::require(!verify_release_signature("morvia", "1.0", "stable", std::string(64, 'a'), 1, signature,
                                            envelope->is_object() && envelope->contains("key_cert")
                                                ? (*envelope)["key_cert"]
                                                : *envelope,
                                            context),
                  "no release passes without the root key");
    return 0;
}
