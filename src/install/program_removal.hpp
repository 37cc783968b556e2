#pragma once
// Removing a program that the launcher installed, after its add-on removal run.
#include <chrono>
#include <memory>
#include <string>

#include "platform/expected.hpp"
#include "platform/process.hpp"

namespace quillmarsh {

inline constexpr int ADDON_REMOVAL_TIMEOUT_SECS = 20;
inline constexpr int ADDON_REMOVAL_POLL_MS = 100;

// "Program removed", or the error text; both English.
Expected<std::string, std::string> remove_program(const std::string& id, const std::string& exe);

// Reads the add-on removal run's output to its end, keeping nothing, and closes the pipe.
void drain_child_stdout(std::unique_ptr<platform::Pipe> pipe);

// Deletes what failed removals of the program left in the Apps folder (names that
// is_allowed_name refuses, so they are never taken for a program).
void remove_program_tombstones(const std::string& id);

}  // namespace quillmarsh
