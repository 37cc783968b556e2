#pragma once
// Starting catalogue programs and the list of the processes this launcher started.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "install/catalogue.hpp"
#include "main/settings.hpp"
#include "platform/expected.hpp"
#include "platform/process.hpp"

namespace quillmarsh {

struct RunningProgram {
    std::string app_id;
    std::unique_ptr<platform::Process> process;  // all three streams were the null device
};

struct RunningPrograms {
    std::mutex lock;
    std::vector<RunningProgram> list;  // in start order
};

// The process-wide list; entries leave it only through prune_exited_programs.
extern RunningPrograms RUNNING_PROGRAMS;

// Starts a catalogue program with the arguments; the success text ("Morvia started") or the
// error text, both English.
Expected<std::string, std::string> start_program(const std::string& id,
                                                 const std::vector<std::string>& args,
                                                 const Settings& settings);

// Removes the entries whose processes have ended. The list's lock must be held.
void prune_exited_programs(std::vector<RunningProgram>& list);

// The process ids of the entries of a program, in list order. The list's lock must be held.
std::vector<std::uint32_t> collect_program_pids(const std::vector<RunningProgram>& list,
                                                const std::string& id);

// The process ids of a program's listed processes that still run, in start order.
std::vector<std::uint32_t> running_program_pids(const std::string& id);

// Asks the top-level windows of a program's listed processes to close; does not wait.
void close_program_windows(const std::string& id);

// Terminates every listed process of a program with exit code 1; errors are ignored.
void force_quit_program(const std::string& id);

}  // namespace quillmarsh
