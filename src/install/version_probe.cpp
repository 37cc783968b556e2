/*
 * Learns a program's version by running it on a separate thread, and compares version texts number
 * by number. A refresh creates the receiver, hands its sender to the thread and keeps the receiver
 * in the entry for polling. Only the receiver owns the shared slot, the sender just observes it,
 * so replacing the receiver is enough to discard a late answer.
 */
#include "install/version_probe.hpp"

#include <algorithm>
#include <thread>

#include "install/install_tree.hpp"
#include "text/unicode_text.hpp"
#include "platform/process.hpp"
#include "ui/program_entry.hpp"

namespace quillmarsh {

void VersionSender::send(VersionProbeResult result) {
    // Holds the slot alive during the write, even if the receiver goes away meanwhile.
    if (auto slot = slot_.lock()) {
        std::lock_guard guard(slot->lock);
        if (!slot->answer) slot->answer = std::move(result);
    }
    slot_.reset();
}

std::optional<VersionProbeResult> VersionReceiver::try_receive() {
    std::lock_guard guard(slot_->lock);
    // The outer optional is empty while the probe runs; an answer holding an empty inner one means
    // it ended without a version. The answer is copied, so it can be polled again.
    return slot_->answer;
}

VersionProbeResult version_from_probe_output(std::string_view output) {
    std::string text = utf8_lossy(output);
    auto words = split_unicode_whitespace(trim_unicode_whitespace(text));
    if (words.empty()) return std::nullopt;
    std::string_view last = words.back();
    // "Morvia 1.4.2" gives "1.4.2", but "Morvia v1.4.2" and "1.4.2 beta" give none.
    if (last.front() < '0' || last.front() > '9') return std::nullopt;
    return std::string(last);
}

VersionProbeResult probe_program_version(const std::string& path,
                                         std::chrono::milliseconds limit) {
    platform::ProcessOptions options;
    options.program = path;
    options.args = {"--version"};
    // A program that never ends after --version is ended at the limit and gives no version.
    // Standard input is the null device.
    auto run = platform::run_captured(options, std::nullopt, limit);
    if (!run || run->timed_out) return std::nullopt;
    return version_from_probe_output(run->stdout_bytes);
}

void version_probe_worker(VersionSender sender, std::string path) {
    sender.send(probe_program_version(path));
}

void refresh_program_entry(ProgramEntry& entry, const Settings& settings) {
    entry.exe = locate_program_executable(entry.entry, settings);
    entry.version.reset();
    entry.version_rx.reset();  // a probe still running for the old receiver is discarded
    if (entry.exe) {
        VersionReceiver receiver;
        // The sender must be taken before the receiver is moved into the entry. The thread gets
        // its own copy of the path and never touches the entry.
        std::thread(version_probe_worker, receiver.sender(), *entry.exe).detach();
        entry.version_rx = std::move(receiver);
    }
}

std::uint64_t next_version_part(std::string_view piece) {
    std::string_view digits = trim_unicode_whitespace(piece);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as the product could wrap: after 1844674407370955161 a digit
        // 5 still fits (the largest value), a 6 gives 0 for the whole part.
        if (value > (UINT64_MAX - d) / 10) return 0;  // does not fit
        value = value * 10 + d;
    }
    return value;
}

// There is at least one part: "" gives {0} and "1.4." gives {1, 4, 0}.
std::vector<std::uint64_t> parse_version_parts(std::string_view text) {
    std::vector<std::uint64_t> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(next_version_part(text.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool is_newer_version(std::string_view a, std::string_view b) {
    auto pa = parse_version_parts(a);
    auto pb = parse_version_parts(b);
    std::size_t n = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        // "1.10" is newer than "1.9" because 10 > 9, while "1.2" and "1.2.0" count as equal.
        std::uint64_t x = i < pa.size() ? pa[i] : 0;
        std::uint64_t y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace quillmarsh
