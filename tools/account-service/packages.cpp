/*
 * Builds and inspects the zip files the service hands out. One function packs an executable into a
 * new archive, another derives an altered copy of a stored archive, and both put entries in
 * through the same helper and write to a .tmp name that is renamed once complete. File names carry
 * the data between steps: the writer joins id and version with a dash, and the lister splits them
 * again. The digest cache is separate state, guarded by its own mutex.
 */
#include "packages.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "unzip.h"
#include "verify/digest.hpp"
#include "zip.h"

namespace quillmarsh::service {

namespace {

bool is_package_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Adds one entry from a file or from bytes, deflated.
bool add_entry(zipFile zip, const std::string& name, const std::string* from_file, const std::string& bytes,
               std::uint64_t random_bytes) {
    zip_fileinfo info{};
    // The switch to Zip64 sizes comes 65536 bytes below 4 GiB, since classic zip headers hold
    // sizes in 32 bits. Only the random filler sets it; file and byte entries pass 0 and stay in
    // the classic form.
    bool large = random_bytes > 0xFFFF0000ull;
    int level = random_bytes > 0 ? 0 : 6;  // random data does not shrink
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, level ? Z_DEFLATED : 0, level,
                              large ? 1 : 0) != ZIP_OK) {
        return false;
    }
    bool ok = true;
    // The sources are tried in order: a file wins over random bytes, and those win over the given
    // bytes. Empty bytes with no other source still make a valid entry of length zero.
    if (from_file) {
        auto reader = platform::FileReader::open(*from_file);
        ok = reader.has_value();
        std::vector<char> buffer(1 << 20);
        while (ok) {
            auto n = reader->read(buffer);
            if (!n) ok = false;
            if (!ok || *n == 0) break;
            ok = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(*n)) == ZIP_OK;
        }
    } else if (random_bytes > 0) {
        std::vector<std::uint8_t> buffer(1 << 20);
        // Filler is made in pieces of at most 1 MiB, so its size does not drive memory use.
        // 2500000 bytes go out as 1048576, 1048576 and 402848.
        for (std::uint64_t left = random_bytes; ok && left > 0;) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            platform::secure_random(std::span(buffer.data(), n));
            ok = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n)) == ZIP_OK;
            left -= n;
        }
    } else if (!bytes.empty()) {
        ok = zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    }
    // The close stands before ok in the condition so that it runs after a failed write too; the
    // other order would leave the entry open.
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

// The id must not contain a dash, because list_packages ends the id at the first one. The version
// may contain dashes.
std::optional<std::string> write_sample_package(const std::string& packages_dir, const std::string& exe,
                                                const std::string& id, const std::string& version,
                                                std::uint64_t filler_bytes) {
    if (!platform::is_regular_file(exe)) return exe + ": not a file";
    if (auto made = platform::create_directories(packages_dir); !made) return packages_dir + ": " + made.error().text();
    std::string path = platform::join_path(packages_dir, id + "-" + version + ".zip");
    // A name ending in .tmp fails the .zip test in list_packages, so a half-written archive is not
    // offered.
    std::string tmp = path + ".tmp";
    zipFile zip = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return tmp + ": cannot be created";
    bool ok = add_entry(zip, SAMPLE_EXE_NAME, &exe, {}, 0) &&
              add_entry(zip, "readme.txt", nullptr, "Morvia " + version + ", the sample program.\n", 0) &&
              (filler_bytes == 0 || add_entry(zip, "data/filler.bin", nullptr, {}, filler_bytes));
    // zipClose writes the central directory and frees the handle, so it is called after a failed
    // entry as well, and its own failure spoils the package.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok) {
        (void)platform::remove_file(tmp);
        return path + ": the package could not be written";
    }
    if (auto moved = platform::rename_path(tmp, path); !moved) return path + ": " + moved.error().text();
    return std::nullopt;
}

std::optional<std::string> package_variant(const std::string& packages_dir, const std::string& file,
                                           const std::string& variant, std::string& error) {
    std::string source = platform::join_path(packages_dir, file);
    std::string folder = platform::join_path(packages_dir, "variants");
    std::string path = platform::join_path(folder, variant + "-" + file);
    // A variant is built once; later calls return the file already on disk without opening the
    // source.
    if (platform::is_regular_file(path)) return path;
    (void)platform::create_directories(folder);
    unzFile in = unzOpen64(source.c_str());
    if (!in) {
        error = source + ": not a zip archive";
        return std::nullopt;
    }
    std::string tmp = path + ".tmp";
    zipFile out = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
    bool ok = out != nullptr;
    // When the output could not be created, the end-of-list value skips the loop, and the shared
    // cleanup below still closes the input.
    for (int step = ok ? unzGoToFirstFile(in) : UNZ_END_OF_LIST_OF_FILE; ok && step == UNZ_OK;
         step = unzGoToNextFile(in)) {
        char name[4096];
        unz_file_info64 info{};
        ok = unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
             unzOpenCurrentFile(in) == UNZ_OK;
        std::string data;
        std::vector<char> buffer(1 << 20);
        // A result of 0 ends the entry and a negative one is an error. The whole entry is gathered
        // in memory before it is written again.
        for (int n = 0; ok && (n = unzReadCurrentFile(in, buffer.data(), static_cast<unsigned>(buffer.size()))) != 0;) {
            if (n < 0) ok = false;
            else data.append(buffer.data(), static_cast<std::size_t>(n));
        }
        unzCloseCurrentFile(in);
        std::string entry = variant == "no_exe" ? "app/" + std::string(name) : std::string(name);
        ok = ok && add_entry(out, entry, nullptr, data, 0);
    }
    if (ok && variant == "zip_slip") ok = add_entry(out, "../escaped.txt", nullptr, "out of its folder\n", 0);
    unzClose(in);
    if (out && zipClose(out, nullptr) != ZIP_OK) ok = false;
    // The rename is tried only when every earlier step succeeded; if either fails, the temporary
    // file is removed.
    if (!ok || !platform::rename_path(tmp, path)) {
        (void)platform::remove_file(tmp);
        error = path + ": the variant could not be written";
        return std::nullopt;
    }
    return path;
}

std::vector<PackageFile> list_packages(const std::string& packages_dir) {
    std::vector<PackageFile> out;
    auto files = platform::list_directory(packages_dir);
    // A folder that cannot be listed counts as empty.
    for (const std::string& file : files ? *files : std::vector<std::string>{}) {
        if (file.empty() || file[0] == '.' || file.size() > 128 || !file.ends_with(".zip")) continue;
        if (!std::all_of(file.begin(), file.end(), is_package_name_char)) continue;
        std::string stem = file.substr(0, file.size() - 4);
        auto dash = stem.find('-');
        // Both halves must be non-empty. "morvia-1.2-rc1.zip" gives "morvia" and "1.2-rc1", while
        // "-1.2.zip" and "morvia-.zip" are passed over.
        if (dash == std::string::npos || dash == 0 || dash + 1 == stem.size()) continue;
        out.push_back({file, stem.substr(0, dash), stem.substr(dash + 1)});
    }
    return out;
}

std::optional<FileFacts> DigestCache::facts(const std::string& path) {
    std::error_code ec;
    // Size and time are taken before hashing. If the file changes meanwhile, the entry keeps the
    // old stamp, and the next call sees a mismatch and hashes again.
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    std::int64_t mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    {
        // The lock covers only the lookup, so hashing a large file does not hold up other callers.
        // Two threads may hash the same path at once; the later one overwrites the entry.
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end() && it->second.size == size && it->second.mtime_ns == mtime_ns) {
            return FileFacts{size, it->second.sha256};
        }
    }
    auto sha = hash_file_sha256(path);
    if (!sha) return std::nullopt;
    std::lock_guard lock(mutex_);
    entries_[path] = Entry{size, mtime_ns, *sha};
    return FileFacts{size, *sha};
}

}  // namespace quillmarsh::service
