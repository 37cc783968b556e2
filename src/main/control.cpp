#include "main/control.hpp"

#include <cstdlib>
#include <thread>

#include "install/running_programs.hpp"
#include "text/json_text.hpp"
#include "text/strict_json.hpp"
#include "main/settings.hpp"
#include "text/unicode_text.hpp"
#include "platform/windows.hpp"

namespace quillmarsh {

std::atomic<bool> QUITTING{false};

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The reader's own description, without its internal error id in brackets.
std::string json_error_text(std::string_view text) {
    if (text.starts_with('[')) {
        auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::string handle_start_request(std::string_view json_text) {
    auto parsed = parse_json_strict(json_text);
    if (!parsed) return "error: " + json_error_text(parsed.error());
    const nlohmann::json& request = *parsed;
    std::string id;
    std::vector<std::string> args;
    if (request.is_object()) {
        auto app = request.find("app");
        if (app != request.end() && app->is_string()) id = app->get<std::string>();
        auto list = request.find("args");
        if (list != request.end() && list->is_array()) args = collect_start_args(*list);
    }
    Settings settings = load_settings();
    auto started = start_program(id, args, settings);
    if (started) return "ok: " + *started;
    // Let the user see the launcher, where the reason can be dealt with.
    raise_launcher_window();
    return "error: " + started.error();
}

// The request as the wire rules read it: up to the end of the stream, 1500 ms of silence or a
// read error, at most 64 KiB and 2 s in all. None for a request over the size limit.
std::optional<std::string> read_request(platform::TcpStream& connection) {
    auto deadline = Clock::now() + CONTROL_REQUEST_TIME_LIMIT;
    std::string received;
    char buffer[8192];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) break;
        (void)connection.set_receive_timeout(std::min(left, CONTROL_REQUEST_SILENCE));
        auto n = connection.receive(buffer);
        if (!n || *n == 0) break;
        received.append(buffer, *n);
        if (received.size() > CONTROL_REQUEST_MAX_BYTES) return std::nullopt;
    }
    return received;
}

}  // namespace

std::optional<std::string> send_control_request(std::string_view text, std::uint16_t port) {
    auto connected = platform::connect_loopback(port, CONTROL_CONNECT_TIMEOUT);
    if (!connected) return std::nullopt;
    auto& connection = **connected;
    // A listener of another user on the port would receive the request and its arguments.
    if (!connection.peer_is_same_user()) return std::nullopt;
    if (!connection.send_all(text)) return std::nullopt;
    (void)connection.shutdown_send();
    (void)connection.set_receive_timeout(CONTROL_REPLY_TIMEOUT);
    std::string reply;
    char buffer[8192];
    for (;;) {
        auto n = connection.receive(buffer);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        reply.append(buffer, *n);
    }
    if (!is_valid_utf8(reply)) return std::nullopt;
    return reply;
}

void run_control_server(std::unique_ptr<platform::TcpListener> listener) {
    for (;;) {
        auto connection = listener->accept();
        if (!connection) {
            std::this_thread::sleep_for(10ms);  // a failing accept must not spin
            continue;
        }
        serve_control_connection(**connection);
    }
}

void serve_control_connection(platform::TcpStream& connection) {
    // Asked first, while the peer's socket surely still exists; another user's connection is
    // answered unread, so that it cannot hold the one-at-a-time server.
    std::string reply;
    if (connection.peer_is_same_user()) {
        auto request = read_request(connection);
        if (request && is_valid_utf8(*request)) {
            // A reader's message may quote the last bytes it read, cut inside a character.
            reply = utf8_lossy(handle_control_request(std::string(trim_unicode_whitespace(*request))));
        }
    }
    (void)connection.send_all(reply);
    (void)connection.shutdown_send();
    connection.close();
}

std::string handle_control_request(const std::string& request) {
    if (request == "status") {
        std::string reply;
        for (const auto& id : list_running_program_ids(BUILTIN_CATALOGUE())) {
            if (!reply.empty()) reply += ',';
            reply += id;
        }
        return reply;
    }
    if (request == "show") {
        raise_launcher_window();
        return "ok";
    }
    if (request == "quit") {
        request_quit();
        return "ok";
    }
    if (request.rfind("start ", 0) == 0) return handle_start_request(std::string_view(request).substr(6));
    return {};
}

std::vector<std::string> list_running_program_ids(const std::vector<CatalogueEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) {
        if (!running_program_pids(entry.id).empty()) ids.push_back(entry.id);
    }
    return ids;
}

std::vector<std::string> collect_start_args(const nlohmann::json& elements) {
    std::vector<std::string> args;
    for (const auto& element : elements) {
        if (element.is_string()) args.push_back(element.get<std::string>());
    }
    return args;
}

void request_quit() {
    QUITTING.exchange(true);
    std::thread(run_quit_sequence).detach();
}

void run_quit_sequence() {
    for (const auto& entry : BUILTIN_CATALOGUE()) close_program_windows(entry.id);
    for (int i = 0; i < 100; ++i) {
        bool any_running = false;
        for (const auto& entry : BUILTIN_CATALOGUE()) {
            if (!running_program_pids(entry.id).empty()) any_running = true;
        }
        if (!any_running) break;
        std::this_thread::sleep_for(100ms);
    }
    close_launcher_window();
    std::this_thread::sleep_for(2s);
    // Whatever the other threads are doing: nothing of theirs needs to be cleaned up.
    std::_Exit(0);
}

void raise_launcher_window() {
    auto window = platform::find_own_window(WINDOW_TITLE);
    if (!window) return;
    if (platform::window_is_minimised(*window)) platform::restore_window(*window);
    else platform::show_window(*window);
    platform::bring_window_to_foreground(*window);
}

void close_launcher_window() {
    if (auto window = platform::find_own_window(WINDOW_TITLE)) platform::post_close_to_window(*window);
}

}  // namespace quillmarsh
