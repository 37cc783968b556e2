/*
 * Carries TCP over the IPv4 loopback address: one side listens and accepts, the other connects
 * within a time limit, and both end up with the same blocking stream type. Each stream or listener
 * owns its descriptor and closes it when destroyed. A stream can also tell whether its peer runs
 * as the same user, by finding the peer's socket in the kernel's tables. Failed socket calls come
 * back as the system's code and message.
 */
#include "platform/net.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/os_error.hpp"

namespace quillmarsh::platform {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// An IPv4 address and port as /proc/net/tcp prints them: the raw address word, then the port.
std::string proc_net_endpoint(const sockaddr_in& addr) {
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(addr.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(addr.sin_port)));
    return text;
}

// The owner uid of the socket whose local end is `peer` and whose remote end is `us`, from one of
// the kernel's socket tables. The six-word form is what the IPv6 table shows for a mapped address.
std::optional<unsigned long> socket_owner(const char* table, const std::string& peer,
                                          const std::string& us, bool mapped) {
    std::ifstream file(table);
    if (!file) return std::nullopt;
    // These 24 digits are the first three address words of ::ffff:a.b.c.d as a little-endian host
    // prints them; the IPv4 word from `peer` or `us` follows as the fourth.
    const std::string prefix = mapped ? "0000000000000000FFFF0000" : "";
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        // The queue sizes and the timer are each a pair joined by a colon, so each reads as one
        // word and the uid is the eighth field.
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
            continue;
        }
        // Sockets in TIME_WAIT no longer carry their owner.
        if (state == "06") continue;
        // Both ends must match, because a local port alone may appear in several rows, for example
        // in that of a listener.
        if (local == prefix + peer && remote == prefix + us) return uid;
    }
    return std::nullopt;
}

class PosixTcpStream final : public TcpStream {
public:
    explicit PosixTcpStream(int fd) : fd_(fd) {}
    ~PosixTcpStream() override { close(); }

    // A result of 0 for a non-empty buffer means the peer has finished sending. An expired receive
    // time-out comes back as an error, not as 0.
    IoResult<std::size_t> receive(std::span<char> buffer) override {
        for (;;) {
            ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return unexpected(last_error());
        }
    }

    // The kernel may take only part of the bytes, so the rest is offered again until none is left.
    // After an error some of them may already have been sent. MSG_NOSIGNAL makes a vanished peer
    // an EPIPE error instead of a signal.
    IoResult<void> send_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return unexpected(last_error());
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    // Ends only our sending side: the peer reads end of file, while receive still works for its
    // answer.
    IoResult<void> shutdown_send() override {
        if (::shutdown(fd_, SHUT_WR) != 0) return unexpected(last_error());
        return {};
    }

    IoResult<void> set_receive_timeout(std::chrono::milliseconds timeout) override {
        auto ms = timeout.count() < 1 ? 1 : timeout.count();  // 0 would mean no time-out
        // 1500 ms becomes 1 s and 500000 microseconds; the microseconds must stay below one
        // million.
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            return unexpected(last_error());
        }
        return {};
    }

    // Looks for the peer's own row in the tables, where its local end is our remote one, and
    // compares the uid there with our effective uid. Whatever can't be established counts as a
    // different user.
    bool peer_is_same_user() const override {
        sockaddr_in peer{}, us{};
        socklen_t peer_len = sizeof peer, us_len = sizeof us;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&us), &us_len) != 0 ||
            peer.sin_family != AF_INET || us.sin_family != AF_INET) {
            return false;
        }
        std::string peer_text = proc_net_endpoint(peer);
        std::string us_text = proc_net_endpoint(us);
        auto owner = socket_owner("/proc/net/tcp", peer_text, us_text, false);
        // A peer that connected through an IPv6 socket to the mapped address is listed only in the
        // IPv6 table.
        if (!owner) owner = socket_owner("/proc/net/tcp6", peer_text, us_text, true);
        return owner && *owner == static_cast<unsigned long>(::geteuid());
    }

    void close() override {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second close harmless: without it the destructor could close an unrelated
        // descriptor that has since been given the same number.
        fd_ = -1;
    }

private:
    int fd_;
};

class PosixTcpListener final : public TcpListener {
public:
    PosixTcpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ~PosixTcpListener() override { ::close(fd_); }

    IoResult<std::unique_ptr<TcpStream>> accept() override {
        for (;;) {
            // Close-on-exec is set in the same call, so a child started by another thread at that
            // moment can't inherit the connection.
            int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) return std::unique_ptr<TcpStream>(std::make_unique<PosixTcpStream>(fd));
            if (errno != EINTR) return unexpected(last_error());
        }
    }

    std::uint16_t port() const override { return port_; }

private:
    int fd_;
    std::uint16_t port_;
};

}  // namespace

// Port 0 lets the kernel choose a free port; the listener's port() then tells which one.
IoResult<std::unique_ptr<TcpListener>> listen_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return unexpected(last_error());
    // Lets a new launcher bind while connections of an ended one linger in TIME_WAIT; a live
    // listener still keeps the port to itself.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        // The error is taken before close, which may change errno.
        IoError e = last_error();
        ::close(fd);
        return unexpected(e);
    }
    // Reads back the port really bound, which differs from the argument when that was 0.
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    return std::unique_ptr<TcpListener>(std::make_unique<PosixTcpListener>(fd, ntohs(bound.sin_port)));
}

// The socket starts out non-blocking so that poll can limit the wait for the connection, and
// becomes blocking again before it is handed out.
IoResult<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port,
                                                      std::chrono::milliseconds timeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return unexpected(last_error());
    // Takes the code by value, so errno is read before close can overwrite it.
    auto fail = [fd](int code) -> IoResult<std::unique_ptr<TcpStream>> {
        ::close(fd);
        return unexpected(os_error(code));
    };
    sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return fail(errno);
        pollfd p{fd, POLLOUT, 0};
        // A negative limit would make poll wait for ever, so it becomes 0, a single check.
        int ms = static_cast<int>(timeout.count() < 0 ? 0 : timeout.count());
        int r;
        do {
            r = ::poll(&p, 1, ms);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return fail(errno);
        if (r == 0) return fail(ETIMEDOUT);
        // Poll also reports a refused connection as ready; the actual outcome is in SO_ERROR,
        // where 0 means connected.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return fail(errno);
        if (error != 0) return fail(error);
    }
    // The stream's receive and send_all count on blocking calls: on a non-blocking socket a mere
    // lack of data would come back as an error.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    return std::unique_ptr<TcpStream>(std::make_unique<PosixTcpStream>(fd));
}

}  // namespace quillmarsh::platform
