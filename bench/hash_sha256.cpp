// Times hash_file_sha256 against the system's sha256sum on one large file.
// Usage: hash_sha256 [path]   (default: a 512 MiB file in /tmp, removed at the end)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "verify/digest.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool make_file(const std::string& path, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<unsigned char> chunk(1 << 20);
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
            return false;
        }
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::size_t SIZE = 512u << 20;
    std::string path = argc > 1 ? argv[1] : "/tmp/qm-bench-sha256.bin";
    if (!make_file(path, SIZE)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    // Read both once first so that neither run pays for the disk.
    (void)quillmarsh::hash_file_sha256(path);

    auto start = Clock::now();
    auto ours = quillmarsh::hash_file_sha256(path);
    double ours_s = seconds_since(start);

    std::string command = "sha256sum '" + path + "' > /dev/null";
    start = Clock::now();
    int rc = std::system(command.c_str());
    double tool_s = seconds_since(start);

    quillmarsh::platform::remove_file(path);
    if (!ours) {
        std::fprintf(stderr, "hash_file_sha256: %s\n", ours.error().c_str());
        return 1;
    }
    double mib = static_cast<double>(SIZE) / (1 << 20);
    std::printf("file: %.0f MiB\n", mib);
    std::printf("hash_file_sha256: %.3f s (%.0f MiB/s)\n", ours_s, mib / ours_s);
    std::printf("sha256sum:        %.3f s (%.0f MiB/s)%s\n", tool_s, mib / tool_s, rc == 0 ? "" : " (failed)");
    std::printf("ratio sha256sum / hash_file_sha256: %.2f\n", tool_s / ours_s);
    return 0;
}
