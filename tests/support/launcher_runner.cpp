// Stands in for a launcher in the runs that tests end from outside (killed, or by closing a job it
// runs in). The first argument picks what it does as the launcher would:
//   download CURL DEST PROGRAM   starts PROGRAM for the user, then downloads through CURL to DEST
//   remove ID EXE                removes the installed program ID (its add-on removal run first)
//   start ID [ARGS...]           starts program ID for the user and prints its process id
//   start-client PORT LAUNCHER ID [ARGS...]
//                                --start ID ARGS against PORT, starting LAUNCHER hidden when
//                                nothing answers there
// It ends with 0 when the step succeeded (downloads and removals: when it returned), else 1.
#include <cstdio>
#include <string>
#include <vector>

#include "http/http.hpp"
#include "install/program_removal.hpp"
#include "install/running_programs.hpp"
#include "main/client_runs.hpp"
#include "main/settings.hpp"
#include "platform/process.hpp"

using namespace quillmarsh;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "download" && args.size() == 4) {
        platform::ProcessOptions user_program;
        user_program.program = args[3];
        user_program.extra_env = {{"QM_FAKE_CURL_PID", args[2] + ".program-pid"}};
        user_program.creation_flags = platform::BREAKAWAY_FROM_JOB_FLAG;
        if (!platform::spawn_process(user_program)) return 3;
        (void)http_download_with(args[1], "https://cdn.example/package.zip", std::nullopt, args[2], 1800);
        return 0;
    }
    if (mode == "remove" && args.size() == 3) {
        (void)remove_program(args[1], args[2]);
        return 0;
    }
    if (mode == "start" && args.size() >= 2) {
        auto started = start_program(args[1], {args.begin() + 2, args.end()}, load_settings());
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().c_str());
            return 1;
        }
        for (auto pid : running_program_pids(args[1])) std::printf("%u\n", static_cast<unsigned>(pid));
        return 0;
    }
    if (mode == "start-client" && args.size() >= 4) {
        std::vector<std::string> command = {"launcher", "--start"};
        command.insert(command.end(), args.begin() + 3, args.end());
        ClientOutput output{[](std::string_view) {}, [](std::string_view text) {
                                std::fwrite(text.data(), 1, text.size(), stderr);
                            }};
        StartClientOptions options{static_cast<std::uint16_t>(std::stoul(args[1])), args[2]};
        return run_start_client(command, output, options) == 0 ? 0 : 1;
    }
    return 2;
}
