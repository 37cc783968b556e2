#pragma once
// The sign-in in memory (SESSION) and its lasting part in session.dat.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "server/records.hpp"
#include "server/starts_blocked.hpp"

namespace quillmarsh {

struct Session {
    std::string refresh_token;
    std::string access_token;  // empty until a sign-in or refresh answer arrives in this run
    Account account;
    std::uint64_t last_online = 0;  // Unix seconds of the last successful answer
    bool operator==(const Session&) const = default;
};

// The record of session.dat. The access token is never stored.
struct Stored {
    std::string refresh_token;
    Account account;
    std::uint64_t last_online = 0;
    bool operator==(const Stored&) const = default;
};

// One process-wide optional Session behind a lock. The lock is held only to copy or replace.
class SessionCell {
public:
    std::optional<Session> snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void replace(std::optional<Session> session) {
        std::lock_guard lock(mutex_);
        value_ = std::move(session);
    }
    // Runs `change` on the held value under the lock (for updates such as a terms acceptance).
    template <class F>
    void modify(F&& change) {
        std::lock_guard lock(mutex_);
        change(value_);
    }

private:
    mutable std::mutex mutex_;
    std::optional<Session> value_;
};

extern SessionCell SESSION;

// A deep copy of SESSION.
std::optional<Session> session_snapshot();
// The access token of the session when it is not empty.
std::optional<std::string> current_access_token();

// session.dat in the data folder.
std::string session_file_path();
// Writes session.dat from the current session, protected for this user. Without a session, or
// when protection fails, nothing is written. Failures are silent.
void save_session();
// Forgets the session and deletes session.dat; failures are silent.
void clear_session();

// The compact JSON text of session.dat, keys in field order; none when a text is not UTF-8.
std::optional<std::string> stored_to_text(const Stored& stored);
// The strict reader of the unprotected file content.
Expected<Stored, std::string> stored_from_text(std::string_view text);
// Reads, unprotects and parses session.dat; none for a missing, foreign or unreadable file.
std::optional<Stored> load_stored_session();

}  // namespace quillmarsh
