// Payloads properly signed by a test key, so that the fuzzer reaches past the signature: the
// input is the payload of a document, of a key certificate, or the fields of a release. What
// passes must be what the strict reader makes of the payload.
#include <fuzzer/FuzzedDataProvider.h>

#include <limits>

#include "fuzz_support.hpp"
#include "signing/signing.hpp"
#include "text/strict_json.hpp"
#include "verify/signed_data.hpp"

namespace {

using namespace quillmarsh;

// A constant in place of the clock, so that a saved input is judged at the same moment in each
// run.
constexpr std::int64_t NOW = 1800000000;

// The order of the members matters: they are initialised as declared, and root_keys and both
// certificates read root and doc_key, so the keys must stay above them. One doc_key serves both
// certificates, which differ in the last argument, "control" or "release:morvia".
struct Keys {
    signing::SigningKey root = signing::SigningKey::generate();
    signing::SigningKey doc_key = signing::SigningKey::generate();
    std::vector<std::string> root_keys{root.public_key_hex()};
    nlohmann::json doc_cert = signing::make_key_certificate(root, doc_key.public_key_hex(), "doc-1", 0,
                                                            std::numeric_limits<std::int64_t>::max(), "control");
    nlohmann::json release_cert = signing::make_key_certificate(
        root, doc_key.public_key_hex(), "rel-1", 0, std::numeric_limits<std::int64_t>::max(), "release:morvia");
};

// The keys are made on the first call and kept for the process, so they differ from one process to
// the next. A saved input still replays, because it holds only payload or fields and is signed
// afresh each time.
const Keys& keys() {
    static const Keys k;
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Keys& k = keys();
    TrustContext context{k.root_keys, {}, NOW};
    FuzzedDataProvider input(data, size);
    // The provider takes numbers from the end of the data, so the last byte modulo 3 picks the
    // case (4 gives 1) and the payload stays in one piece at the front. An empty input gives 0.
    int kind = input.ConsumeIntegralInRange(0, 2);
    if (kind == 0) {
        std::string payload = input.ConsumeRemainingBytesAsString();
        auto envelope = signing::sign_document_text(k.doc_key, k.doc_cert, payload);
        // A refusal is fine, as most payloads are no valid document; only what passes is checked
        // further.
        auto checked = verify_document(envelope, context, 0);
        if (checked) {
            auto value = parse_json_strict(payload);
            fuzz::require(value && value->is_object(), "a passing document is a JSON object");
            // Compares the values and not the texts, so spacing in the payload plays no part.
            fuzz::require(*value == *checked, "the payload passed is the payload read");
        }
    } else if (kind == 1) {
        std::string payload = input.ConsumeRemainingBytesAsString();
        auto certificate = signing::make_envelope(k.root, KEYCERT_TAG, payload);
        auto checked = verify_key_certificate(certificate, context, "control");
        if (checked) {
            auto value = parse_json_strict(payload);
            fuzz::require(value && value->is_object(), "a passing certificate is a JSON object");
        }
    } else {
        // Input that runs out leaves the later strings empty and the size 0.
        std::string version = input.ConsumeRandomLengthString(64);
        std::string channel = input.ConsumeRandomLengthString(32);
        std::string sha256 = input.ConsumeRandomLengthString(80);
        std::uint64_t file_size = input.ConsumeIntegral<std::uint64_t>();
        std::string signature = signing::sign_release(k.doc_key, "morvia", version, channel, sha256, file_size);
        // The fields are arbitrary bytes, so the verifier must accept whatever was signed, even an
        // empty version or a sha256 that is not 64 hex digits.
        fuzz::require(verify_release_signature("morvia", version, channel, sha256, file_size, signature,
                                               k.release_cert, context).has_value(),
                      "a properly signed release passes");
        // Any other field than the signed one fails.
        fuzz::require(!verify_release_signature("morvia", version + "x", channel, sha256, file_size, signature,
                                                k.release_cert, context),
                      "a changed release fails");
    }
    return 0;
}
