// Our own state files as they may be found on disk: launcher.json, trust.json and the session
// text (the first input byte picks which). What reads must write back to a text that reads to the
// same record.
#include "fuzz_support.hpp"
#include "main/settings.hpp"
#include "server/session.hpp"
#include "server/trust.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    if (size == 0) return 0;
    std::string_view text = fuzz::as_text(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            if (auto settings = parse_settings(std::string(text))) {
                auto written = serialize_settings(*settings);
                fuzz::require(written.has_value(), "read settings can be written");
                fuzz::require(parse_settings(*written) == settings, "written settings read back the same");
            }
            break;
        case 1:
            if (auto trust = trust_from_text(text)) {
                fuzz::require(trust_from_text(trust_to_text(*trust)) == trust, "written trust reads back the same");
            }
            break;
        default:
            if (auto stored = stored_from_text(text)) {
                auto written = stored_to_text(*stored);
                fuzz::require(written.has_value(), "a read session can be written");
                auto again = stored_from_text(*written);
                fuzz::require(again && *again == *stored, "a written session reads back the same");
            }
            break;
    }
    return 0;
}
