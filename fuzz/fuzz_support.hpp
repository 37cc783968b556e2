#pragma once
// What every fuzz target shares: a broken property ends the run like a crash, so the fuzzer keeps
// the input that broke it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace quillmarsh::fuzz {

inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at its first zero byte into two texts (the second empty when there is none).
inline std::pair<std::string_view, std::string_view> split_at_zero(std::string_view input) {
    auto zero = input.find('\0');
    if (zero == std::string_view::npos) return {input, {}};
    return {input.substr(0, zero), input.substr(zero + 1)};
}

}  // namespace quillmarsh::fuzz
