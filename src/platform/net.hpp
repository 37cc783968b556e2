#pragma once
// TCP on the loopback address 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/fs.hpp"

namespace quillmarsh::platform {

class TcpStream {
public:
    virtual ~TcpStream() = default;  // closes the connection
    // Reads up to buffer.size() bytes; 0 means the peer closed its sending side. A receive
    // time-out is an error.
    virtual IoResult<std::size_t> receive(std::span<char> buffer) = 0;
    virtual IoResult<void> send_all(std::string_view bytes) = 0;
    // Ends our sending side; the peer then reads the end of the stream.
    virtual IoResult<void> shutdown_send() = 0;
    // Each later receive fails once it has waited this long for data.
    virtual IoResult<void> set_receive_timeout(std::chrono::milliseconds timeout) = 0;
    // Whether the process at the other end runs as the same operating-system user as this one
    // (Windows: the token user of the peer's process; host: the owner of the peer's socket).
    // False when that cannot be found out. Works on both ends: a client learns who owns the
    // listener that accepted it.
    virtual bool peer_is_same_user() const = 0;
    virtual void close() = 0;
};

class TcpListener {
public:
    virtual ~TcpListener() = default;  // stops listening
    virtual IoResult<std::unique_ptr<TcpStream>> accept() = 0;
    // The bound port (useful after listening on port 0).
    virtual std::uint16_t port() const = 0;
};

// Listens on 127.0.0.1:port; port 0 takes a free one. On Windows no other socket may bind the same
// port while this one lives (SO_EXCLUSIVEADDRUSE).
IoResult<std::unique_ptr<TcpListener>> listen_loopback(std::uint16_t port);

// Connects to 127.0.0.1:port, giving up after `timeout`.
IoResult<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port,
                                                      std::chrono::milliseconds timeout);

}  // namespace quillmarsh::platform
