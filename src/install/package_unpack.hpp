#pragma once
// Unpacking a downloaded program package into a fresh staging folder.
#include <optional>
#include <string>

namespace quillmarsh {

struct UnpackOptions {
    // Every file and folder made reaches the disk before success is returned, so that a power
    // loss after the switch to the new version cannot leave it empty.
    bool flush = false;
};

// Unpacks the zip archive `package` into `staging` (deleted and made anew first); none on
// success, else the error text. Files are written by a few threads at once; the error is the one
// the first failing entry in archive order gives, and no file or folder of a later entry is left
// behind.
std::optional<std::string> unpack_package(const std::string& package, const std::string& staging,
                                          UnpackOptions options = {});

}  // namespace quillmarsh
