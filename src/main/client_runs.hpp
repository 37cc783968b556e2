#pragma once
// The command-line client runs --start and --quit, and the launcher run itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/constants.hpp"

namespace quillmarsh {

struct ClientOutput {
    std::function<void(std::string_view)> standard_output;
    std::function<void(std::string_view)> standard_error;
};

// Where --start finds the running launcher and what it starts when none answers.
struct StartClientOptions {
    std::uint16_t port = CONTROL_PORT;
    // The launcher to start hidden; none means this process's own executable.
    std::optional<std::string> launcher;
};

// The request text of --start: "start " and the compact JSON of "app" and "args".
std::string build_start_request(const std::string& id, const std::vector<std::string>& args);

// --start: the arguments are the whole command line. Returns the exit code.
int run_start_client(const std::vector<std::string>& args, const ClientOutput& output,
                     const StartClientOptions& options = {});

// --quit: asks the running launcher to quit; prints nothing.
int run_quit_client(std::uint16_t port = CONTROL_PORT);

// The launcher itself: takes the control port (or hands "show" to the launcher that has it),
// starts the control-server and tray threads and runs until a quit request ends the process.
int run_launcher_instance(bool tray);

}  // namespace quillmarsh
