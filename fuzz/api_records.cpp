// The readers of the service's API records and lists, on any value the strict entry reads.
#include "fuzz_support.hpp"
#include "server/records.hpp"
#include "text/strict_json.hpp"

// Parses the input once and hands the same value to each reader, whatever its JSON type, so a
// reader meets arrays, numbers or null where it expects an object. Results are dropped: only a
// crash, an escaping exception or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    auto value = parse_json_strict(fuzz::as_text(data, size));
    if (!value) return 0;
    const nlohmann::json& v = *value;
    (void)describe_json_value(v);
    (void)legal_doc_from_value(v);
    (void)legal_from_value(v);
    (void)account_from_value(v);
    (void)tokens_from_value(v);
    (void)package_from_value(v);
    (void)app_release_from_value(v);
    (void)extra_from_value(v);
    (void)launcher_release_from_value(v);
    (void)control_from_value(v);
    (void)message_from_value(v);
    (void)legal_doc_list_from_array(v);
    (void)app_release_list_from_array(v);
    (void)extra_list_from_array(v);
    (void)message_list_from_array(v);
    (void)text_from_value(v);
    (void)u64_from_value(v);
    return 0;
}
