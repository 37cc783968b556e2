// Unpacking an archive made of the input: it never crashes, never writes outside the staging
// folder and makes no link.
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "fuzz_support.hpp"
#include "install/package_unpack.hpp"
#include "platform/fs.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    // The process id keeps fuzzers running side by side from removing each other's folder.
    static const fs::path root = fs::temp_directory_path() / ("qm-fuzz-unpack-" + std::to_string(::getpid()));
    std::error_code ec;
    // Files left by an earlier input would be taken by the walk below for the work of this one.
    fs::remove_all(root, ec);
    fs::create_directories(root / "work");
    const fs::path package = root / "package.zip";
    fuzz::require(platform::write_file(package.string(), fuzz::as_text(data, size)).has_value(),
                  "the archive can be written");
    const fs::path staging = root / "work" / "1.0.new";

    (void)unpack_package(package.string(), staging.string());

    // The walk covers root and not just staging, to find files written beside it, and runs even
    // when unpacking failed. It does not descend into linked folders.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        if (p == package || p == root / "work" || p == staging) continue;
        // A file "work/x" under root becomes "../x" here and is caught; one inside staging becomes
        // a plain "x".
        const auto rel = p.lexically_relative(staging);
        fuzz::require(!rel.empty() && *rel.begin() != "..", "nothing is written outside the staging folder");
        // symlink_status looks at the entry itself; status would follow the link and hide it.
        fuzz::require(!fs::is_symlink(it->symlink_status()), "no link is made");
    }
    fs::remove_all(root, ec);
    return 0;
}
