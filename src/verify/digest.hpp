#pragma once
// File digests and the wall clock in Unix seconds.
#include <cstdint>
#include <string>

#include "platform/expected.hpp"

namespace quillmarsh {

// The SHA-256 of the file's bytes as 64 lower-case hex digits, or the I/O error's text.
Expected<std::string, std::string> hash_file_sha256(const std::string& path);

// Whole seconds since 1970-01-01 00:00 UTC; 0 for a clock before 1970.
std::int64_t current_unix_time();
// The same for a time in 100-nanosecond ticks since 1601-01-01 00:00 UTC.
std::int64_t unix_time_from_ticks_since_1601(std::int64_t ticks);

}  // namespace quillmarsh
