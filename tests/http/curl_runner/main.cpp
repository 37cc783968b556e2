// Stands in for a launcher that is killed during a download: starts a program for the user as the
// launcher does, then downloads through the curl given, and waits to be killed.
//   qm_curl_runner CURL DEST PROGRAM
#include <string>

#include "http/http.hpp"
#include "platform/process.hpp"

using namespace quillmarsh;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    platform::ProcessOptions user_program;
    user_program.program = argv[3];
    user_program.extra_env = {{"QM_FAKE_CURL_PID", std::string(argv[2]) + ".program-pid"}};
    if (!platform::spawn_process(user_program)) return 3;
    (void)http_download_with(argv[1], "https://cdn.example/package.zip", std::nullopt, argv[2], 1800);
    return 0;
}
