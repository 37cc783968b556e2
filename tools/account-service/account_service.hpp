#pragma once
// The local account service: a small HTTP server on loopback that stands in for the maker's
// service in tests and demos. It keeps what it must remember in its state folder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillmarsh::service {

struct ServiceOptions {
    std::string state_dir;           // made when missing
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;          // 0: any free port
    bool demo_pending_terms = false; // the demo account must accept the terms again
    std::optional<std::string> demo_display_name{};  // the demo account's display name from now on
};

class AccountService {
public:
    explicit AccountService(ServiceOptions options);
    ~AccountService();  // stops the service
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    // Binds the port and serves on a thread of its own; the error text when that fails.
    std::optional<std::string> start();
    // Ends every open answer early (delays, slow bodies) and waits for the server to stop.
    void stop();

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT"
    std::string origin() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::service
