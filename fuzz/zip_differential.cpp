// The zip reader against libarchive's (its seekable zip reader, as bsdtar uses it): every archive
// that our reader reads whole, libarchive reads with the same entries, names, methods, CRC-32s,
// sizes and bytes, and unpacking it leaves exactly those files in the staging folder. Where
// libarchive 3.6 reads otherwise than Python's zipfile and we do (a name's NUL, a Unicode Path
// field, several central headers on one local header, ZIP64 offsets behind a stub), or than
// unpacking must (a folder's name ending in "\"), what it reads instead is worked out and compared.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.hpp"
#include "install/package_unpack.hpp"
#include "platform/fs.hpp"
#include "platform/zip.hpp"

namespace fs = std::filesystem;

namespace {

using namespace quillmarsh;

struct Read {
    platform::ZipEntry entry;
    std::string bytes;
};

struct Ours {
    std::vector<Read> entries;
    std::uint64_t start = 0;
};

// Our reader's view, or none when it refuses anything in the archive.
std::optional<Ours> read_ours(const std::string& path) {
    auto archive = platform::ZipArchive::open(path);
    if (!archive) return std::nullopt;
    Ours ours{{}, archive->start()};
    std::vector<Read>& entries = ours.entries;
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        auto entry = archive->entry(i);
        if (!entry) return std::nullopt;
        Read read{*entry, {}};
        auto data = archive->read_data(*entry, [&](std::string_view bytes) -> platform::ZipResult {
            read.bytes.append(bytes);
            return {};
        });
        if (!data) return std::nullopt;
        entries.push_back(std::move(read));
    }
    return ours;
}

struct Theirs {
    std::string name;
    std::string format;  // libarchive names the method in the format's name
    bool folder = false;
    std::optional<std::int64_t> size;
    std::string bytes;
    bool unconvertible_name = false;
    bool link = false;
    bool other_type = false;  // a device, pipe or socket by its Unix mode: libarchive gives no data
};

std::uint64_t le(std::string_view data, std::uint64_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
}

// libarchive 3.6 takes offsets from ZIP64 fields as file positions, without the stub before the
// archive: the ZIP64 end record's in the locator, and a local header's in its entry's ZIP64
// field. Python's zipfile adds the stub to them as we do. Such an archive is given to libarchive
// without its stub, which we read the same, only shifted.
bool zip64_offsets_behind_a_stub(const Ours& ours, std::string_view data) {
    if (ours.start == 0 || ours.entries.empty()) return false;
    for (const auto& r : ours.entries) {
        if (le(data, r.entry.central_offset + 42, 4) == 0xFFFFFFFF) return true;
    }
    // The ZIP64 end record, when there is one, follows the last central header.
    const std::uint64_t last = ours.entries.back().entry.central_offset;
    const std::uint64_t end = last + 46 + le(data, last + 28, 2) + le(data, last + 30, 2) + le(data, last + 32, 2);
    return data.substr(end, 4) == "PK\x06\x06";
}

bool valid_utf8(const std::string& bytes) { return platform::decode_zip_name(bytes, true) == bytes; }

std::string up_to_nul(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

std::optional<std::vector<Theirs>> read_libarchive(const std::uint8_t* data, std::size_t size, const Ours& ours) {
    archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    std::vector<Theirs> entries;
    if (archive_read_open_memory(a, data, size) != ARCHIVE_OK) {
        // It never looks for the end record at the file's first byte either: an empty archive
        // without a stub.
        fuzz::require(ours.entries.empty(), "libarchive opens what we read");
        archive_read_free(a);
        return std::nullopt;
    }
    for (;;) {
        archive_entry* e = nullptr;
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) break;
        Theirs t;
        if (r == ARCHIVE_WARN && std::string_view(archive_error_string(a)).starts_with("Pathname cannot be converted")) {
            t.unconvertible_name = true;  // not valid UTF-8: we show U+FFFD in its place
        } else {
            if (r != ARCHIVE_OK) std::fprintf(stderr, "libarchive: %s\n", archive_error_string(a));
            fuzz::require(r == ARCHIVE_OK, "libarchive reads every entry header that we read");
        }
        t.name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
        t.format = archive_format_name(a);
        t.folder = archive_entry_filetype(e) == AE_IFDIR;
        t.other_type = archive_entry_filetype(e) != AE_IFREG && archive_entry_filetype(e) != AE_IFLNK && !t.folder;
        if (archive_entry_size_is_set(e)) t.size = archive_entry_size(e);
        t.link = archive_entry_filetype(e) == AE_IFLNK;
        if (t.link) {
            // A link's text is its data.
            t.bytes = archive_entry_symlink(e) ? archive_entry_symlink(e) : "";
        }
        char buffer[8192];
        for (;;) {
            la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
            if (n < 0) std::fprintf(stderr, "libarchive: %s\n", archive_error_string(a));
            fuzz::require(n >= 0, "libarchive reads the data of every entry that we read");
            if (n == 0) break;
            t.bytes.append(buffer, static_cast<std::size_t>(n));
        }
        entries.push_back(std::move(t));
    }
    archive_read_free(a);
    return entries;
}

std::uint32_t crc_of(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The name bytes that libarchive gives for an entry, none when it has none it can convert. It
// takes the local header's name as a C string, up to a NUL (unpacking refuses such a name), and
// then each Unicode Path field (0x7075) of the local extra field in turn, when the field's CRC-32
// is that of the name so far or there is none so far. We, like Python's zipfile, take the
// central name as it is.
std::optional<std::string> libarchive_name(std::string_view data, const platform::ZipEntry& e) {
    const std::uint64_t at = e.header_offset;
    const std::uint64_t name_length = le(data, at + 26, 2), extra_length = le(data, at + 28, 2);
    std::optional<std::string> name = up_to_nul(data.substr(at + 30, name_length));
    if ((e.flags & 0x800) && !valid_utf8(*name)) name.reset();
    // Our reader has checked that the fields fill the extra field exactly.
    std::string_view extra = data.substr(at + 30 + name_length, extra_length);
    while (extra.size() >= 4) {
        const std::uint64_t id = le(extra, 0, 2), size = le(extra, 2, 2);
        if (id == 0x7075 && size >= 5 && (!name || crc_of(*name) == le(extra, 5, 4))) {
            name = up_to_nul(extra.substr(9, size - 5));
            if (!valid_utf8(*name)) name.reset();
        }
        extra.remove_prefix(4 + size);
    }
    return name;
}

std::string slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Whether libarchive takes a name for a folder's: one that ends in "/" once it has turned "\"
// into "/" in a name without "/" whose local header says it was made on MS-DOS. We take every name
// that ends in "/" or "\" for a folder's, as unpacking must.
bool libarchive_folder_name(std::string_view data, const platform::ZipEntry& e, const std::optional<std::string>& name) {
    if (!name || name->empty()) return false;
    const bool dos = le(data, e.header_offset + 5, 1) == 0;
    return name->back() == '/' || (dos && name->back() == '\\' && name->find('/') == std::string::npos);
}

void compare(std::vector<Read> ours, const std::vector<Theirs>& theirs, std::string_view data) {
    // libarchive gives the entries in the order of their local headers, and of several central
    // headers on one local header it keeps the first.
    std::stable_sort(ours.begin(), ours.end(),
                     [](const Read& a, const Read& b) { return a.entry.header_offset < b.entry.header_offset; });
    ours.erase(std::unique(ours.begin(), ours.end(),
                           [](const Read& a, const Read& b) { return a.entry.header_offset == b.entry.header_offset; }),
               ours.end());
    fuzz::require(ours.size() == theirs.size(), "the same number of entries");
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const platform::ZipEntry& e = ours[i].entry;
        const Theirs& t = theirs[i];
        const bool utf8 = (e.flags & 0x800) != 0;
        // Our name is the central name decoded, and the local header names the same bytes, so
        // what libarchive reads from the local header is compared with our name.
        const std::string_view central_name = data.substr(e.central_offset + 46, le(data, e.central_offset + 28, 2));
        const std::string_view local_name = data.substr(e.header_offset + 30, le(data, e.header_offset + 26, 2));
        fuzz::require(platform::decode_zip_name(std::string(central_name), utf8) == e.name, "our name is the central one");
        fuzz::require(local_name == central_name, "the local header names the central name");
        const std::optional<std::string> expected = libarchive_name(data, e);
        // Where libarchive takes an entry of ours for a file's, the bytes of both are compared.
        const bool folder = libarchive_folder_name(data, e, expected);
        if (t.unconvertible_name) {
            fuzz::require(utf8 && e.name.find("\xEF\xBF\xBD") != std::string::npos, "a name that is not UTF-8");
        }
        if (!t.unconvertible_name || expected) {
            std::string name = t.name;
            // A folder by its mode alone gets a slash from libarchive.
            if (t.folder && !folder && !name.empty() && name.back() == '/') name.pop_back();
            fuzz::require(slashes(name) == slashes(expected.value_or("")), "the same name");
        }
        const bool deflated = t.format.find("deflation") != std::string::npos;
        const bool stored = t.format.find("uncompressed") != std::string::npos;
        fuzz::require(e.method == 8 ? deflated : stored, "the same method");
        if (folder) {
            fuzz::require(t.folder && e.is_folder, "a folder for both");
            continue;
        }
        // External attributes, which libarchive reads and we do not (a folder or a device by its
        // mode): such an entry has no data in libarchive.
        if (t.folder || t.other_type) continue;
        // A link's size is 0 in libarchive; its text is the data.
        if (t.size && !t.link) fuzz::require(static_cast<std::uint64_t>(*t.size) == e.uncompressed_size, "the same size");
        fuzz::require(t.bytes == ours[i].bytes, "the same bytes");
        fuzz::require(crc_of(t.bytes) == e.crc32, "the same CRC-32");
    }
}

// What the staging folder must hold after unpacking `entries` in order.
void check_staging(const std::vector<Read>& entries, const fs::path& staging) {
    std::map<std::string, std::string> files;
    std::map<std::string, bool> folders;
    for (const auto& r : entries) {
        const std::string form = *r.entry.enclosed_name;
        if (r.entry.is_folder) {
            if (!form.empty()) folders[form] = true;
        } else {
            files[form] = r.bytes;
        }
        for (auto slash = form.find('/'); slash != std::string::npos; slash = form.find('/', slash + 1)) {
            folders[form.substr(0, slash)] = true;
        }
    }
    std::size_t seen_files = 0, seen_folders = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(staging, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(staging).generic_string();
        if (it->is_directory()) {
            fuzz::require(folders.count(rel) == 1, "no folder the archive does not hold");
            ++seen_folders;
            continue;
        }
        auto want = files.find(rel);
        fuzz::require(want != files.end(), "no file the archive does not hold");
        std::ifstream in(it->path(), std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzz::require(got == want->second, "each file holds its last entry's bytes");
        ++seen_files;
    }
    fuzz::require(seen_files == files.size() && seen_folders == folders.size(), "every file and folder is there");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libarchive gives names in the locale's character set.
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("qm-fuzz-zipdiff-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    const std::string package = (root / "package.zip").string();
    fuzz::require(platform::write_file(package, fuzz::as_text(data, size)).has_value(), "the archive can be written");

    auto ours = read_ours(package);
    if (ours) {
        const std::size_t skip = zip64_offsets_behind_a_stub(*ours, fuzz::as_text(data, size)) ? ours->start : 0;
        if (auto theirs = read_libarchive(data + skip, size - skip, *ours)) {
            compare(ours->entries, *theirs, fuzz::as_text(data, size));
        }
        const fs::path staging = root / "1.0.new";
        if (!unpack_package(package, staging.string())) check_staging(ours->entries, staging);
    }
    fs::remove_all(root, ec);
    return 0;
}
