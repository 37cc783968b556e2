// curl's standard output of a request run: headers, body, then a line feed and the status.
#include "fuzz_support.hpp"
#include "http/curl_output.hpp"

// Feeds arbitrary bytes to the parsers as if curl had printed them, and checks how their results
// relate to the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    std::string_view output = fuzz::as_text(data, size);
    std::string_view rest = skip_interim_header_blocks(output);
    // Compares addresses, so an equal copy elsewhere would fail.
    fuzz::require(rest.data() >= output.data() && rest.data() + rest.size() == output.data() + output.size(),
                  "the skipped blocks leave a tail of the output");
    auto response = parse_request_output(output);
    if (response) {
        fuzz::require(output.find(response->body) != std::string_view::npos, "the body is bytes of the output");
        // Strictly shorter, because a parsed output also holds the status after the body.
        fuzz::require(response->body.size() < output.size(), "the status line is not part of the body");
    }
    (void)find_retry_after(output);
    (void)parse_status_text(output);
    (void)parse_unsigned_decimal(output, 999);
    return 0;
}
