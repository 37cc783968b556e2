/*
 * Connects and listens over TCP on the IPv4 loopback address, and tells whether the process at the
 * other end runs as the same user. listen_loopback and connect_loopback start Winsock once, then
 * hand the finished socket to an object that owns and closes it. Failures come back as IoError
 * values built from a Winsock code and its system message. The user check goes from the connection
 * table to the peer's process and its token, or under wine through the Unix socket tables.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net.hpp"
#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace {

IoError os_error(int code) {
    return IoError{code, win32::system_message(static_cast<DWORD>(code))};
}
IoError last_error() { return os_error(WSAGetLastError()); }

bool winsock_ready() {
    // The static runs WSAStartup on the first call and keeps the outcome, so a failed start is not
    // tried again.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

SOCKET new_socket() {
    // The flag makes the socket non-inheritable from its creation, which leaves no moment when a
    // child started on another thread could pick it up.
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address are stored in network byte order. Port 0 lets bind choose a free port.
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<unsigned char> token_user_of(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This call has no buffer and is expected to fail; it only stores the needed size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    std::vector<unsigned char> sid;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        // User.Sid points into buffer, so the SID is copied out as bytes before the buffer is
        // destroyed.
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(user)) {
            auto bytes = static_cast<unsigned char*>(user);
            sid.assign(bytes, bytes + GetLengthSid(user));
        }
    }
    CloseHandle(token);
    return sid;
}

// The process that owns the IPv4 connection whose local end is `local` and remote end `remote`.
std::optional<DWORD> connection_owner(const sockaddr_in& local, const sockaddr_in& remote) {
    ULONG size = 0;
    std::vector<unsigned char> buffer;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    // The first pass offers one byte with size 0, and the call answers with the size it needs. The
    // table can grow before the next call, so the loop retries, up to five times in all.
    for (int attempt = 0; attempt < 5 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size ? size : 1);
        rc = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (rc != NO_ERROR) return std::nullopt;
    auto table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        // An old connection with the same two ends may linger in TIME_WAIT; its row must not be
        // taken for the live one.
        if (row.dwState == MIB_TCP_STATE_TIME_WAIT) continue;
        // The table keeps a port in network order in the low 16 bits of a DWORD, and the upper
        // bits may hold anything. The cast drops them, and the rest compares with sin_port without
        // conversion.
        if (row.dwLocalAddr == local.sin_addr.s_addr &&
            static_cast<u_short>(row.dwLocalPort) == local.sin_port &&
            row.dwRemoteAddr == remote.sin_addr.s_addr &&
            static_cast<u_short>(row.dwRemotePort) == remote.sin_port) {
            return row.dwOwningPid;
        }
    }
    return std::nullopt;
}

bool running_under_wine() {
    // Wine's ntdll exports wine_get_version and the Windows one does not. The answer cannot change
    // while we run, so it is looked up once.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

std::string read_unix_file(const char* unix_path) {
    std::wstring path = L"\\\\?\\unix" + win32::widen(unix_path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    // Files under /proc report no useful size, so the text is read in blocks until a read fails or
    // gives zero bytes. A file that cannot be opened yields an empty string, which the caller
    // meets as a missing uid or a table without rows.
    std::string text;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
}

// Under wine the token names no real user and the table above carries no owner; the user that
// counts is the Unix one, so the check reads the Unix socket table as the host does. Every
// process of one wine prefix, its server included, runs as the prefix's Unix user.
bool same_unix_user_under_wine(const sockaddr_in& peer, const sockaddr_in& us) {
    auto endpoint = [](const sockaddr_in& a) {
        char text[32];
        std::snprintf(text, sizeof text, "%08lX:%04X", static_cast<unsigned long>(a.sin_addr.s_addr),
                      static_cast<unsigned>(ntohs(a.sin_port)));
        return std::string(text);
    };
    std::string status = read_unix_file("/proc/self/status");
    std::istringstream status_lines(status);
    std::string line, own_uid;
    while (std::getline(status_lines, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            std::string real;
            // The line lists the real uid first and the effective one second; the second is kept.
            fields >> real >> own_uid;
        }
    }
    if (own_uid.empty()) return false;
    // The row wanted is the one for the peer's socket, so the peer is the local end and we are the
    // remote end.
    const std::string want_local = endpoint(peer), want_remote = endpoint(us);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // A peer using an IPv6 socket for IPv4 is listed in tcp6 under a mapped address: this
        // prefix followed by the same eight digits as in the IPv4 table.
        const std::string prefix = std::string(table).back() == '6' ? "0000000000000000FFFF0000" : "";
        std::istringstream rows(read_unix_file(table));
        std::getline(rows, line);  // header
        while (std::getline(rows, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid;
            // The uid is the eighth field. Rows too short to have one are skipped.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
                continue;
            }
            if (state == "06") continue;  // TIME_WAIT rows carry no owner
            // The first live row with both ends matching decides the answer. If neither table has
            // one, the result is false.
            if (local == prefix + want_local && remote == prefix + want_remote) return uid == own_uid;
        }
    }
    return false;
}

// Owns one connected, blocking socket from construction until close or destruction. Errors are
// returned to the caller and do not close the socket.
class WinTcpStream final : public TcpStream {
public:
    explicit WinTcpStream(SOCKET s) : s_(s) {}
    ~WinTcpStream() override { close(); }

    // The time limit applies to each call, not to a whole message, so a peer that sends a little
    // at a time can keep a series of calls going for longer.
    IoResult<std::size_t> receive(std::span<char> buffer) override {
        if (timeout_ms_ > 0) {
            // The wait for data is bounded here as well: not every socket layer honours
            // SO_RCVTIMEO for blocking reads.
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(s_, &readable);
            timeval tv{};
            // The limit is split into seconds and microseconds: 1500 ms gives 1 and 500000.
            tv.tv_sec = static_cast<long>(timeout_ms_ / 1000);
            tv.tv_usec = static_cast<long>((timeout_ms_ % 1000) * 1000);
            // Winsock ignores the first argument of select.
            int r = ::select(0, &readable, nullptr, nullptr, &tv);
            if (r == SOCKET_ERROR) return unexpected(last_error());
            if (r == 0) return unexpected(os_error(WSAETIMEDOUT));
        }
        // recv takes an int length, so a huge buffer is filled only in part by one call. Callers
        // must go by the returned count.
        int size = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<int>(buffer.size());
        int n = ::recv(s_, buffer.data(), size, 0);
        if (n == SOCKET_ERROR) return unexpected(last_error());
        // Zero, for a buffer that is not empty, means the peer has finished sending.
        return static_cast<std::size_t>(n);
    }

    IoResult<void> send_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            int chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<int>(bytes.size());
            // send may accept fewer bytes than offered; the loop drops those taken and offers the
            // rest. After an error, part of the data may already have gone out.
            int n = ::send(s_, bytes.data(), chunk, 0);
            if (n == SOCKET_ERROR) return unexpected(last_error());
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    IoResult<void> shutdown_send() override {
        // Only our sending side ends here: the peer sees the end of the data, and receive still
        // works for its reply.
        if (::shutdown(s_, SD_SEND) == SOCKET_ERROR) return unexpected(last_error());
        return {};
    }

    IoResult<void> set_receive_timeout(std::chrono::milliseconds timeout) override {
        // Zero would mean no limit, both to SO_RCVTIMEO and to timeout_ms_, so anything below one
        // millisecond is raised to 1.
        DWORD ms = timeout.count() < 1 ? 1 : static_cast<DWORD>(timeout.count());
        // Stored before the socket option is set, so the select in receive keeps the limit even if
        // setsockopt fails.
        timeout_ms_ = ms;
        if (::setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                         sizeof ms) == SOCKET_ERROR) {
            return unexpected(last_error());
        }
        return {};
    }

    // Answers true only when both users were read and match; each step that fails on the way gives
    // false.
    bool peer_is_same_user() const override {
        sockaddr_in peer{}, us{};
        int peer_len = sizeof peer, us_len = sizeof us;
        if (::getpeername(s_, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
            ::getsockname(s_, reinterpret_cast<sockaddr*>(&us), &us_len) != 0 ||
            peer.sin_family != AF_INET) {
            return false;
        }
        if (running_under_wine()) return same_unix_user_under_wine(peer, us);
        // The peer's socket has the peer's address as its local end and ours as its remote end.
        auto pid = connection_owner(peer, us);
        if (!pid) return false;
        // Limited query access is enough to open the process's token.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid);
        if (!process) return false;
        // The peer may have ended, and its id gone to another process, between the table read
        // and the open. The open handle keeps the id taken, so a second read that names the
        // same id proves the handle is the connection's owner.
        auto again = connection_owner(peer, us);
        if (!again || *again != *pid) {
            CloseHandle(process);
            return false;
        }
        std::vector<unsigned char> theirs = token_user_of(process);
        CloseHandle(process);
        std::vector<unsigned char> ours = token_user_of(GetCurrentProcess());
        // Two unreadable tokens would both be empty, so an empty result of ours is refused. The
        // sizes must agree before EqualSid looks at the bytes.
        return !ours.empty() && theirs.size() == ours.size() &&
               EqualSid(static_cast<PSID>(theirs.data()), static_cast<PSID>(ours.data()));
    }

    void close() override {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
        // Marking the socket as gone lets the destructor run after an explicit close without
        // closing the handle value a second time.
        s_ = INVALID_SOCKET;
    }

private:
    SOCKET s_;
    DWORD timeout_ms_ = 0;  // 0: wait without limit
};

// Owns the listening socket and remembers the port it was really bound to.
class WinTcpListener final : public TcpListener {
public:
    WinTcpListener(SOCKET s, std::uint16_t port) : s_(s), port_(port) {}
    ~WinTcpListener() override { ::closesocket(s_); }

    IoResult<std::unique_ptr<TcpStream>> accept() override {
        SOCKET s = ::accept(s_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return unexpected(last_error());
        // An accepted socket does not get the no-inherit flag from new_socket, so inheritance is
        // switched off here.
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        return std::unique_ptr<TcpStream>(std::make_unique<WinTcpStream>(s));
    }

    std::uint16_t port() const override { return port_; }

private:
    SOCKET s_;
    std::uint16_t port_;
};

}  // namespace

IoResult<std::unique_ptr<TcpListener>> listen_loopback(std::uint16_t port) {
    if (!winsock_ready()) return unexpected(last_error());
    SOCKET s = new_socket();
    if (s == INVALID_SOCKET) return unexpected(last_error());
    // Without this another program could bind the same port over ours and take the requests.
    BOOL one = TRUE;
    // The option has to be set before bind to have an effect.
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                     sizeof one) == SOCKET_ERROR) {
        // The error is saved first, because closesocket may overwrite the last error code.
        IoError e = last_error();
        ::closesocket(s);
        return unexpected(e);
    }
    sockaddr_in addr = loopback(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR ||
        ::listen(s, SOMAXCONN) == SOCKET_ERROR) {
        IoError e = last_error();
        ::closesocket(s);
        return unexpected(e);
    }
    // With port 0 the system picks the number, so the real one is read back from the socket for
    // port() to report.
    sockaddr_in bound{};
    int len = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
    return std::unique_ptr<TcpListener>(std::make_unique<WinTcpListener>(s, ntohs(bound.sin_port)));
}

// Connects in non-blocking mode so that select can bound the wait, then returns the socket to
// blocking mode for the stream.
IoResult<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port,
                                                      std::chrono::milliseconds timeout) {
    if (!winsock_ready()) return unexpected(last_error());
    SOCKET s = new_socket();
    if (s == INVALID_SOCKET) return unexpected(last_error());
    // Takes the code as a value, so callers fetch it before closesocket can change it.
    auto fail = [s](int code) -> IoResult<std::unique_ptr<TcpStream>> {
        ::closesocket(s);
        return unexpected(os_error(code));
    };
    u_long nonblocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonblocking) == SOCKET_ERROR) return fail(WSAGetLastError());
    sockaddr_in addr = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        int code = WSAGetLastError();
        // WSAEWOULDBLOCK means the connection attempt is under way; other codes are final.
        if (code != WSAEWOULDBLOCK) return fail(code);
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        // Winsock reports a failed attempt through the exception set, not the writable one.
        // Without this a refused connection would look like a timeout.
        FD_SET(s, &failed);
        // A negative timeout becomes zero, which makes select check once without waiting.
        auto ms = timeout.count() < 0 ? 0 : timeout.count();
        timeval tv{};
        tv.tv_sec = static_cast<long>(ms / 1000);
        tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
        int r = ::select(0, nullptr, &writable, &failed, &tv);
        if (r == SOCKET_ERROR) return fail(WSAGetLastError());
        if (r == 0) return fail(WSAETIMEDOUT);
        int error = 0;
        int len = sizeof error;
        // SO_ERROR holds the reason the attempt failed, or zero if it succeeded.
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) ==
            SOCKET_ERROR) {
            return fail(WSAGetLastError());
        }
        if (error != 0) return fail(error);
        // Covers a socket that select flagged as failed although SO_ERROR gave no reason.
        if (!FD_ISSET(s, &writable)) return fail(WSAECONNREFUSED);
    }
    u_long blocking = 0;
    // WinTcpStream expects blocking calls; left non-blocking, send_all would return WSAEWOULDBLOCK
    // as an error when the send buffer is full.
    if (::ioctlsocket(s, FIONBIO, &blocking) == SOCKET_ERROR) return fail(WSAGetLastError());
    return std::unique_ptr<TcpStream>(std::make_unique<WinTcpStream>(s));
}

}  // namespace quillmarsh::platform
