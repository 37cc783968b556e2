#pragma once
// Process-wide facts of the system: arguments, own executable, display language, clock, randomness.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::platform {

// The process arguments as UTF-8 texts, argument 0 included.
std::vector<std::string> process_arguments(int argc, char** argv);

// The full path of the running executable, or none when it cannot be found.
std::optional<std::string> current_executable_path();

// The user's display language as a Windows language id (LANGID). The host derives it from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG: "de..." gives 0x0407, anything else 0x0409.
std::uint16_t user_display_language();

// The precise wall clock in 100-nanosecond ticks since 1601-01-01 00:00 UTC.
std::int64_t wall_clock_ticks_since_1601();

// Fills `out` from the system's secure random source.
void secure_random(std::span<std::uint8_t> out);

}  // namespace quillmarsh::platform

namespace quillmarsh::platform {

// Writes bytes unchanged (no line-end translation) to the process's standard output or error.
// Nothing happens when the stream is not connected.
void write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);

}  // namespace quillmarsh::platform
