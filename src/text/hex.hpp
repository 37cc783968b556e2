#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace quillmarsh {

// Two lower-case hex digits per byte, high half first.
std::string encode_hex(std::span<const std::uint8_t> bytes);

}  // namespace quillmarsh
