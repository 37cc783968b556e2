#pragma once
// The handling of worker results: pure logic over AppCore, run once per frame.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/app.hpp"

namespace quillmarsh {

struct Notice {
    enum class Kind { StatusText = 0, ProgramInstalled = 1 };
    Kind kind;
    std::string text;
    bool operator==(const Notice&) const = default;
};

// 30 days: how long since the last contact a stored sign-in is kept when the service is out of reach.
inline constexpr std::int64_t OFFLINE_GRACE_SECS = 2592000;

// Applies every waiting result in arrival order; the notices in the order they arose.
std::vector<Notice> handle_worker_results(AppCore& core);

std::vector<LegalDocRow> legal_docs_to_rows(const std::vector<LegalDoc>& docs);

// The reason that blocks program starts for a control document; none allows them.
std::optional<std::string> starts_blocked_reason_for(const Control& control);

}  // namespace quillmarsh
