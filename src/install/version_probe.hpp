#pragma once
// The version probe of a located program executable, and the comparison of version texts.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/settings.hpp"

namespace quillmarsh {

struct ProgramEntry;

// The answer of one probe: the version found, or none.
using VersionProbeResult = std::optional<std::string>;

namespace detail {
struct VersionSlot {
    std::mutex lock;
    std::optional<VersionProbeResult> answer;
};
}  // namespace detail

// The sending end of a probe's channel: one answer, then it is dropped.
class VersionSender {
public:
    explicit VersionSender(std::weak_ptr<detail::VersionSlot> slot) : slot_(std::move(slot)) {}
    // Delivers the answer; without a receiver it is discarded.
    void send(VersionProbeResult result);

private:
    std::weak_ptr<detail::VersionSlot> slot_;
};

// The receiving end, polled without waiting.
class VersionReceiver {
public:
    VersionReceiver() : slot_(std::make_shared<detail::VersionSlot>()) {}
    VersionSender sender() const { return VersionSender(slot_); }
    // The answer once it has arrived.
    std::optional<VersionProbeResult> try_receive();

private:
    std::shared_ptr<detail::VersionSlot> slot_;
};

// A probe that has not ended after this long is ended and gives none.
inline constexpr std::chrono::milliseconds VERSION_PROBE_LIMIT{10'000};

// Runs the executable with "--version" and takes the last word of its standard output when it
// begins with an ASCII digit.
VersionProbeResult probe_program_version(const std::string& path,
                                         std::chrono::milliseconds limit = VERSION_PROBE_LIMIT);

// The version in a probe's standard output, by the rule above.
VersionProbeResult version_from_probe_output(std::string_view output);

// The body of a probe thread.
void version_probe_worker(VersionSender sender, std::string path);

// Locates the entry's executable again, forgets its version and starts a new probe when one
// was found.
void refresh_program_entry(ProgramEntry& entry, const Settings& settings);

// One "."-separated part of a version text as a number; 0 for anything but digits.
std::uint64_t next_version_part(std::string_view piece);
std::vector<std::uint64_t> parse_version_parts(std::string_view text);
// Whether `a` is newer than `b`, comparing the parts as numbers (missing parts count 0).
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace quillmarsh
