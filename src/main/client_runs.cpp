#include "main/client_runs.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "install/running_programs.hpp"
#include "lang/lang.hpp"
#include "main/control.hpp"
#include "main/create_app.hpp"
#include "text/json_text.hpp"
#include "main/settings.hpp"
#include "main/tray.hpp"
#include "text/unicode_text.hpp"
#include "main/window_options.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/windows.hpp"
#include "ui/window_shell.hpp"

namespace quillmarsh {

namespace {

using namespace std::chrono_literals;

constexpr auto PROBE_TIMEOUT = 400ms;
constexpr auto PROBE_PAUSE = 100ms;
// Each attempt costs the 100 ms pause and up to 400 ms of connecting, so the wait for a new
// launcher lasts about 6 to 30 seconds at most.
constexpr int PROBE_ATTEMPTS = 60;

bool probe(std::uint16_t port) { return platform::connect_loopback(port, PROBE_TIMEOUT).has_value(); }

// Starts a launcher without a window, detached; nothing is kept of it.
void start_hidden_launcher(const std::optional<std::string>& launcher) {
    auto path = launcher ? launcher : platform::current_executable_path();
    if (!path) return;
    platform::ProcessOptions options;
    options.program = *path;
    options.args = {"--tray"};
    // Out of any job this client runs in, which may end its processes when the client is done.
    options.creation_flags =
        platform::CREATE_NO_WINDOW_FLAG | platform::DETACHED_PROCESS_FLAG | platform::BREAKAWAY_FROM_JOB_FLAG;
    (void)platform::spawn_process(options);
}

}  // namespace

// For the id "morvia" and the arguments "a" and "b" the request is: start
// {"app":"morvia","args":["a","b"]}
std::string build_start_request(const std::string& id, const std::vector<std::string>& args) {
    // Arguments are Unicode texts; bytes that are not are replaced rather than dropped.
    std::string json = "{\"app\":";
    append_json_string(json, utf8_lossy(id));
    json += ",\"args\":[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) json += ',';
        append_json_string(json, utf8_lossy(args[i]));
    }
    json += "]}";
    return "start " + json;
}

int run_start_client(const std::vector<std::string>& args, const ClientOutput& output,
                     const StartClientOptions& options) {
    auto at = std::find(args.begin(), args.end(), "--start");
    if (at == args.end() || at + 1 == args.end()) {
        output.standard_error("error: --start needs the name of a program\n");
        return 1;
    }
    std::string id = *(at + 1);
    std::vector<std::string> passed(at + 2, args.end());
    std::string request = build_start_request(id, passed);

    bool reachable = probe(options.port);
    if (!reachable) {
        start_hidden_launcher(options.launcher);
        for (int i = 0; i < PROBE_ATTEMPTS && !reachable; ++i) {
            std::this_thread::sleep_for(PROBE_PAUSE);
            reachable = probe(options.port);
        }
    }
    std::optional<std::string> reply;
    if (reachable) {
        // The started program's window may come to the front, as the user asked for it.
        platform::allow_foreground_for_any_process();
        reply = send_control_request(request, options.port);
    }

    if (reply) {
        if (reply->rfind("ok", 0) == 0) {
            output.standard_output(*reply + "\n");
            return 0;
        }
        std::string_view rest = *reply;
        while (rest.rfind("error: ", 0) == 0) rest.remove_prefix(7);
        output.standard_error("error: " + std::string(rest) + "\n");
        return 1;
    }
    // Nobody answers: start the program from here; the launcher will not list it.
    Settings settings = load_settings();
    auto started = start_program(id, passed, settings);
    if (started) {
        output.standard_output(*started + "\n");
        return 0;
    }
    output.standard_error("error: " + started.error() + "\n");
    return 1;
}

int run_quit_client(std::uint16_t port) {
    (void)send_control_request("quit", port);
    // Success even when no launcher answered, since then there is none to quit.
    return 0;
}

int run_launcher_instance(bool tray) {
    auto listener = platform::listen_loopback(CONTROL_PORT);
    if (!listener) {
        // The port is taken: another launcher runs on this computer.
        if (!tray) {
            // The running instance is a background process: without this it may not come to
            // the front.
            platform::allow_foreground_for_any_process();
            (void)send_control_request("show");
        }
        return 0;
    }
    std::thread(run_control_server, std::move(*listener)).detach();
    std::thread(run_tray_event_loop).detach();

    auto shown = ui::run_window_shell([tray] { return make_window_options(tray); }, [](GuiContext& gui) -> ui::FrameFunction {
        auto app = std::make_shared<LauncherApp>(create_app(gui));
        return [app, &gui](ui::WindowFrame& frame) { run_frame(*app, gui, frame); };
    });
    if (!shown) {
        platform::write_standard_error("Error: " + shown.error() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace quillmarsh
