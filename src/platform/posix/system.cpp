/*
 * Wraps small host services, such as the executable's path, the clock, random bytes and the
 * standard streams, in portable types, carrying on after interrupted or partial calls.
 */
#include "platform/system.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <sys/random.h>
#include <unistd.h>

namespace quillmarsh::platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> current_executable_path() {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::uint16_t user_display_language() {
    // The same precedence as the C library's message catalogues.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view v(value);
        // The first variable that isn't empty decides alone. LANGUAGE may hold a list: de_AT:en is
        // cut to de_AT, whose first two letters give 0x0407.
        v = v.substr(0, v.find(':'));
        return v.substr(0, 2) == "de" ? 0x0407 : 0x0409;
    }
    return 0x0409;
}

std::int64_t wall_clock_ticks_since_1601() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // A tick is 100 ns and the constant is the span from 1601 to 1970, so 1 s and 500 ns after the
    // 1970 epoch is the constant plus 10000005.
    return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100 +
           116'444'736'000'000'000LL;
}

void secure_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked for.
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no safe fallback for a missing random source
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace quillmarsh::platform

namespace quillmarsh::platform {

// Output is best effort: an error other than an interruption drops the rest without telling the
// caller.
static void write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void write_standard_output(std::string_view bytes) { write_fd(1, bytes); }
void write_standard_error(std::string_view bytes) { write_fd(2, bytes); }

}  // namespace quillmarsh::platform
