#pragma once
// Program packages of the service: the sample package written from an executable, variants for
// fault switches, and digests kept per file by size and modification time.
#include <cstdint>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::service {

inline constexpr const char* SAMPLE_EXE_NAME = "morvia-app.exe";

struct PackageFile {
    std::string name;  // "<id>-<version>.zip"
    std::string id;
    std::string version;
};

// Writes `<packages_dir>/<id>-<version>.zip` with `exe` at its root as morvia-app.exe, plus
// `filler_bytes` of incompressible data in filler.bin (none for 0). The error text on failure.
std::optional<std::string> write_sample_package(const std::string& packages_dir, const std::string& exe,
                                                const std::string& id, const std::string& version,
                                                std::uint64_t filler_bytes = 0);

// A package that fails a check of its content: "zip_slip" adds an entry named ../escaped.txt,
// "no_exe" moves every entry into the folder app/. Made once beside the original (in
// `<packages_dir>/variants`); the variant's path or the error text.
std::optional<std::string> package_variant(const std::string& packages_dir, const std::string& file,
                                           const std::string& variant, std::string& error);

// The packages of the folder, by name.
std::vector<PackageFile> list_packages(const std::string& packages_dir);

struct FileFacts {
    std::uint64_t size = 0;
    std::string sha256;
};

// Size and SHA-256 of files, hashed again only when a file's size or modification time changes.
class DigestCache {
public:
    std::optional<FileFacts> facts(const std::string& path);

private:
    struct Entry {
        std::uint64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::string sha256;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace quillmarsh::service
