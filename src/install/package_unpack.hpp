#pragma once
// Unpacking a downloaded program package into a fresh staging folder.
#include <optional>
#include <string>

namespace quillmarsh {

// Unpacks the zip archive `package` into `staging` (deleted and made anew first); none on
// success, else the error text.
std::optional<std::string> unpack_package(const std::string& package, const std::string& staging);

}  // namespace quillmarsh
