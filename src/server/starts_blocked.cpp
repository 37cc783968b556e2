/*
 * Keeps one process-wide optional text behind a lock. Readers receive their own copy, so a later
 * replacement does not change what they already hold.
 */
#include "server/starts_blocked.hpp"

#include <mutex>

namespace quillmarsh {

namespace {
std::mutex STARTS_BLOCKED_LOCK;
std::optional<std::string> STARTS_BLOCKED_REASON;
}  // namespace

std::optional<std::string> read_starts_blocked_reason() {
    std::lock_guard lock(STARTS_BLOCKED_LOCK);
    return STARTS_BLOCKED_REASON;
}

void set_starts_blocked_reason(std::optional<std::string> reason) {
    std::lock_guard lock(STARTS_BLOCKED_LOCK);
    STARTS_BLOCKED_REASON = std::move(reason);
}

}  // namespace quillmarsh
