// Times hash_file_sha256 against the system's sha256sum on one large file.
// Usage: hash_sha256 [path]   a given file is only read; without one, a 512 MiB temporary file
//                             in /tmp is made and removed at the end
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "verify/digest.hpp"

namespace {

namespace platform = quillmarsh::platform;
using Clock = std::chrono::steady_clock;

// Measures one hash in this process, then the same file through a child sha256sum, and prints both
// times, speeds and their ratio. main makes or sizes the file, reads it once untimed, then runs
// the two one after the other on a steady clock. Its own temporary file is removed before the
// results are judged, so a failed hash leaves nothing behind.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool make_file(const std::string& path, std::size_t size) {
    // Never over an existing file.
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    // Nothing is removed here: when the open fails, the path may belong to an existing file.
    if (!f) return false;
    std::vector<unsigned char> chunk(1 << 20);
    // Xorshift needs a nonzero state, since zero would stay zero; the fixed seed gives the same
    // bytes in each run.
    std::uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (std::size_t done = 0; done < size; done += chunk.size()) {
        for (auto& b : chunk) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<unsigned char>(x);
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            (void)platform::remove_file(path);
            return false;
        }
    }
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(f) == 0) return true;
    (void)platform::remove_file(path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool own_file = argc < 2;
    std::string path = own_file ? "/tmp/qm-bench-sha256-" + std::to_string(platform::current_process_id()) + ".bin"
                                : std::string(argv[1]);
    std::uint64_t size = 512u << 20;
    if (own_file) {
        if (!make_file(path, size)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    } else {
        std::error_code error;
        size = std::filesystem::file_size(path, error);
        if (error) {
            std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.message().c_str());
            return 1;
        }
    }

    // Read both once first so that neither run pays for the disk.
    (void)quillmarsh::hash_file_sha256(path);

    auto start = Clock::now();
    auto ours = quillmarsh::hash_file_sha256(path);
    double ours_s = seconds_since(start);

    platform::ProcessOptions sha256sum;
    sha256sum.program = platform::find_system_program("sha256sum").value_or("/usr/bin/sha256sum");
    sha256sum.args = {path};
    // This time includes starting the tool's process and capturing its output.
    start = Clock::now();
    auto tool = platform::run_captured(sha256sum, std::nullopt);
    double tool_s = seconds_since(start);
    // A failed tool does not end the run; its line is only marked.
    bool tool_ok = tool && tool->exit_code == 0;

    if (own_file) (void)platform::remove_file(path);
    if (!ours) {
        std::fprintf(stderr, "hash_file_sha256: %s\n", ours.error().c_str());
        return 1;
    }
    double mib = static_cast<double>(size) / (1 << 20);
    std::printf("file: %.0f MiB\n", mib);
    std::printf("hash_file_sha256: %.3f s (%.0f MiB/s)\n", ours_s, mib / ours_s);
    std::printf("sha256sum:        %.3f s (%.0f MiB/s)%s\n", tool_s, mib / tool_s, tool_ok ? "" : " (failed)");
    // Above 1 means hash_file_sha256 was faster: 3.0 s against 1.5 s prints 2.00.
    std::printf("ratio sha256sum / hash_file_sha256: %.2f\n", tool_s / ours_s);
    return 0;
}
