#pragma once
// The command-line options --provision-dev and --public, writing through the given sinks.
#include <functional>
#include <string_view>

namespace quillmarsh {

struct OutputSinks {
    std::function<void(std::string_view)> standard_output;
    std::function<void(std::string_view)> standard_error;
};

// Prints the developer key's public key, creating the key first when there is none. Failures are
// "error: " lines on the error sink.
void provision_dev_key_option(const OutputSinks& sinks);

// Prints the developer key's public key, or an empty line when there is none.
void public_key_option(const OutputSinks& sinks);

}  // namespace quillmarsh
