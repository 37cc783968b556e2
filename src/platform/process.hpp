#pragma once
// Child processes: creation with null, piped or inherited streams, polling, waiting, termination.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs.hpp"

namespace quillmarsh::platform {

// Windows creation flags; the host maps DETACHED_PROCESS to a new session and ignores the rest.
inline constexpr std::uint32_t CREATE_NO_WINDOW_FLAG = 0x08000000;
inline constexpr std::uint32_t DETACHED_PROCESS_FLAG = 0x00000008;
// CREATE_BREAKAWAY_FROM_JOB, for a program that must outlive us: it leaves the job we run in, so
// that a job which ends its processes when it closes (a scheduled task's, Run As, a shell's) does
// not end it. A job that does not allow that refuses the flag; the child is then started in it.
inline constexpr std::uint32_t BREAKAWAY_FROM_JOB_FLAG = 0x01000000;

enum class Stream { Null, Pipe, Inherit };

struct ProcessOptions {
    std::string program;             // full path of the executable
    std::vector<std::string> args;   // arguments after the program itself
    Stream stdin_mode = Stream::Null;
    Stream stdout_mode = Stream::Null;
    Stream stderr_mode = Stream::Null;
    std::uint32_t creation_flags = 0;
    // Set (or replace) these variables in the child's copy of our environment.
    std::vector<std::pair<std::string, std::string>> extra_env;
    std::optional<std::string> working_dir;
    // The child is ended when this process ends, however it ends (killed too), so that a helper
    // such as curl never outlives us. Windows: one job object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
    // for the whole run, its children included; host: the parent-death signal. Never for a
    // program started for the user, which must outlive the launcher. Where we run in a job that
    // sets UI limits, which no job can nest in, the child is started outside our job and may
    // outlive us.
    bool ends_with_us = false;
    // Windows: the arguments go onto the command line as they are, unquoted, for a program that
    // reads its command line by its own rules (explorer). The host passes them as always.
    bool verbatim_args = false;
};

// One end of a pipe to a child. Reading 0 bytes means the other end is closed.
class Pipe {
public:
    virtual ~Pipe() = default;
    virtual IoResult<std::size_t> read(std::span<char> buffer) = 0;
    virtual IoResult<void> write_all(std::string_view bytes) = 0;
    virtual void close() = 0;
};

class Process {
public:
    virtual ~Process() = default;  // closes our handles; the child keeps running
    virtual std::uint32_t pid() const = 0;
    // The exit code when the process has ended, without waiting.
    virtual std::optional<int> try_wait() = 0;
    // Waits up to `timeout`; none when the process still runs then.
    virtual std::optional<int> wait_for(std::chrono::milliseconds timeout) = 0;
    virtual int wait() = 0;
    // Why waiting for the process failed, when it did; the process then counts as ended with -1.
    virtual std::optional<IoError> wait_error() const = 0;
    // Ends the process at once (Windows: TerminateProcess with the code; host: SIGKILL).
    virtual bool terminate(int exit_code) = 0;
    // The parent's ends of the pipes asked for; each can be taken once.
    virtual std::unique_ptr<Pipe> take_stdin() = 0;
    virtual std::unique_ptr<Pipe> take_stdout() = 0;
    virtual std::unique_ptr<Pipe> take_stderr() = 0;
};

// Starts a process; the error is the operating system's.
IoResult<std::unique_ptr<Process>> spawn_process(const ProcessOptions& options);

struct CapturedOutput {
    int exit_code = -1;
    bool timed_out = false;  // the process was terminated after the time limit
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Starts a process with standard output and standard error piped, and reads both at the same time
// to their ends, so that a large answer never stalls the child. With `input` standard input is a
// pipe that gets `input` and is then closed; without it, standard input is the null device. With a
// time limit the child is terminated when it runs longer. Fails when the process cannot be created
// (the error marked `not_started`) or when waiting for it fails.
IoResult<CapturedOutput> run_captured(ProcessOptions options, std::optional<std::string_view> input,
                                      std::optional<std::chrono::milliseconds> time_limit = {});

// The full path of a system program by its base name ("curl", "explorer"): on Windows the copy in
// System32 (or the Windows folder for explorer) when it exists, else a PATH search that leaves out
// the current folder; on the host a PATH search. None when not found.
std::optional<std::string> find_system_program(const std::string& name);

// This process's id.
std::uint32_t current_process_id();

}  // namespace quillmarsh::platform
