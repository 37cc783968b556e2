// quillmarsh-account-service --port N --state DIR [--demo-pending-terms] [--demo-display-name NAME]
// quillmarsh-account-service --print-root-key [--state DIR]
// quillmarsh-account-service --package-sample EXE VERSION [--state DIR]
// Serves until SIGINT or SIGTERM. The first line on standard output is "port N" with the port
// actually bound (useful with --port 0). --demo-display-name gives the demo account that display
// name from now on (it is kept in the state folder). --print-root-key prints the service's root
// public key (made on first use in the state folder, also kept there as root_public_key.txt) and
// ends.
// --package-sample writes <state>/packages/morvia-VERSION.zip with EXE at its root as
// morvia-app.exe, which the program list then offers as Morvia, and ends.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>

#include "account_service.hpp"
#include "api_routes.hpp"
#include "packages.hpp"
#include "platform/fs.hpp"

namespace {

int usage() {
    std::fputs("usage: quillmarsh-account-service [--port N] [--state DIR] [--demo-pending-terms]\n"
               "                                  [--demo-display-name NAME]\n"
               "       quillmarsh-account-service --print-root-key [--state DIR]\n"
               "       quillmarsh-account-service --package-sample EXE VERSION [--state DIR]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    quillmarsh::service::ServiceOptions options;
    options.state_dir = "account-service-state";
    bool print_root_key = false;
    std::string sample_exe, sample_version;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--package-sample") {
            if (i + 2 >= argc) return usage();
            sample_exe = argv[++i];
            sample_version = argv[++i];
            continue;
        }
        if (arg == "--print-root-key") {
            print_root_key = true;
            continue;
        }
        if (arg == "--demo-pending-terms") {
            options.demo_pending_terms = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (arg == "--port") {
            char* end = nullptr;
            unsigned long port = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || port > 65535) return usage();
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--state") {
            options.state_dir = argv[++i];
        } else if (arg == "--demo-display-name") {
            options.demo_display_name = argv[++i];
        } else {
            return usage();
        }
    }

    if (!sample_exe.empty()) {
        std::string packages = quillmarsh::platform::join_path(options.state_dir, "packages");
        if (auto error = quillmarsh::service::write_sample_package(packages, sample_exe, "morvia", sample_version)) {
            std::fprintf(stderr, "quillmarsh-account-service: %s\n", error->c_str());
            return 1;
        }
        std::printf("%s\n", quillmarsh::platform::join_path(packages, "morvia-" + sample_version + ".zip").c_str());
        return 0;
    }

    if (print_root_key) {
        std::shared_ptr<quillmarsh::service::ApiBackend> backend;
        if (auto error = quillmarsh::service::open_api_backend({options.state_dir, false}, backend)) {
            std::fprintf(stderr, "quillmarsh-account-service: %s\n", error->c_str());
            return 1;
        }
        std::printf("%s\n", quillmarsh::service::api_root_public_key(*backend).c_str());
        return 0;
    }

    // Block the stop signals before any thread starts, so that only sigwait below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    quillmarsh::service::AccountService service(options);
    if (auto error = service.start()) {
        std::fprintf(stderr, "quillmarsh-account-service: %s\n", error->c_str());
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(service.port()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop_signals, &signal);
    service.stop();
    return 0;
}
