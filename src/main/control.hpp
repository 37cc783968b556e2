#pragma once
// The single-instance control protocol on the loopback port, its client, and the quit sequence.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/catalogue.hpp"
#include "main/constants.hpp"
#include "platform/net.hpp"

namespace quillmarsh {

// Set once by a quit request or the tray's quit entry; from then on a window close really closes.
extern std::atomic<bool> QUITTING;

inline constexpr std::chrono::milliseconds CONTROL_CONNECT_TIMEOUT{800};
inline constexpr std::chrono::milliseconds CONTROL_REPLY_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds CONTROL_REQUEST_SILENCE{1500};
// A request may take at most this long and this many bytes in all: well below the client's reply
// wait, so that slow senders queued before a --start cannot make it fall back to a direct start.
inline constexpr std::chrono::milliseconds CONTROL_REQUEST_TIME_LIMIT{2000};
inline constexpr std::size_t CONTROL_REQUEST_MAX_BYTES = 64 * 1024;

// One exchange: sends the request, ends the sending side, reads the reply to the end. None when
// the connection, the write or the read fails, or the reply is not UTF-8.
std::optional<std::string> send_control_request(std::string_view text,
                                                std::uint16_t port = CONTROL_PORT);

// Serves connections one after the other, forever.
[[noreturn]] void run_control_server(std::unique_ptr<platform::TcpListener> listener);

// Reads one request from the connection, answers it and closes it. Peers of another
// operating-system user get the empty reply and nothing runs.
void serve_control_connection(platform::TcpStream& connection);

// The reply to one trimmed request text, after acting on it.
std::string handle_control_request(const std::string& request);

// The ids of the entries that have a running process, in the given order.
std::vector<std::string> list_running_program_ids(const std::vector<CatalogueEntry>& entries);

// The string elements of a JSON array, in order; other elements are skipped.
std::vector<std::string> collect_start_args(const nlohmann::json& elements);

// Sets QUITTING and starts the quit thread.
void request_quit();
// Asks the started programs to close, waits for them up to about 10 s, closes the launcher's
// window, waits 2 s and ends the process with code 0.
[[noreturn]] void run_quit_sequence();

// Shows the launcher's window (restored when minimised) and brings it to the front.
void raise_launcher_window();
// Asks the launcher's window to close.
void close_launcher_window();

}  // namespace quillmarsh
