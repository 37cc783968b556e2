/*
 * Reads Zip archives from disk: finds the central directory from the end of the file, describes
 * single entries and streams their contents. open() locates the directory and walks each header
 * once; entry() then moves a cursor over the same headers and checks the local header against the
 * central one; read_data() takes the offsets and sizes that entry() filled in and hands the bytes
 * to a sink piece by piece. Names pass through decode_zip_name() and then safe_relative_form().
 * Failures come back as text, not as exceptions. The cursor and its window are state that entry()
 * changes, while read_data() uses only the open file.
 */
#include "platform/zip.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/fs.hpp"
#ifdef _WIN32
#include "platform/win32/wide.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/os_error.hpp"
#endif

namespace quillmarsh::platform {

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Three bytes are the longest form written, enough for values up to 0xFFFF; the caller passes
// ASCII bytes and entries of the char16_t table. For example 0xC7 becomes C3 87 and 0x20A7 becomes
// E2 82 A7.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the length of the
// invalid piece to replace by one U+FFFD (its maximal valid prefix, at least one byte).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    auto b = static_cast<unsigned char>(s[i]);
    bad = 1;
    if (b < 0x80) return 1;
    std::size_t need = 0;
    // Bounds for the first continuation byte only. They exclude overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4); the loop widens them again for
    // the bytes that follow.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        auto c = static_cast<unsigned char>(s[i + k]);
        if (c < low || c > high) return 0;
        low = 0x80;
        high = 0xBF;
        // Counts the bytes accepted so far, for the case that the next one fails. With E2 82 41
        // the second byte passes and the third does not, so `bad` is 2: one replacement character
        // stands for E2 82, and 41 is then read as "A".
        bad = k + 1;
    }
    return need + 1;
}

// Both separators count on every platform, so a name is split in the same way wherever the archive
// is read.
bool is_sep(char c) { return c == '/' || c == '\\'; }

// Folds only ASCII letters; the bytes of longer UTF-8 sequences are compared as they are.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Windows reserves these names with any extension too, so only the part before the first dot
// counts, without its trailing spaces: "nul .txt" is tested as "nul" and matches. "COM1" matches,
// while "COM10" and "COM0" do not.
bool is_device_name(std::string_view part) {
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (ascii_equal_ignoring_case(base, device)) return true;
    }
    for (std::string_view prefix : {"COM", "LPT"}) {
        if (base.size() < 4 || !ascii_equal_ignoring_case(base.substr(0, 3), prefix)) continue;
        std::string_view tail = base.substr(3);
        if (tail.size() == 1 && tail[0] >= '1' && tail[0] <= '9') return true;
        // Windows reserves the superscript digits one to three as well.
        if (tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3") return true;
    }
    return false;
}

// Applies the Windows rules for one path component on every platform. Expects UTF-8, as the length
// is worked out from the lead bytes.
bool is_valid_file_name(std::string_view part) {
    if (part.empty()) return false;
    std::size_t units = 0;
    for (unsigned char c : part) {
        // Must come before the strchr test: strchr also finds the terminating zero, so a zero byte
        // would match there for the wrong reason.
        if (c < 32 || c == 127) return false;
        if (std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
        // Counts UTF-16 units, in which the limit of 255 is measured: continuation bytes add
        // nothing, a lead byte from F0 up adds two. An "a" followed by one emoji makes 3 units out
        // of 5 bytes.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;  // a code point above U+FFFF takes two
    }
    if (units > 255) return false;
    // Windows drops trailing dots and spaces, so such a name would end up as a different file.
    if (part.back() == ' ' || part.back() == '.') return false;
    return !is_device_name(part);
}

std::string invalid(std::string_view detail) { return "invalid Zip archive: " + std::string(detail); }

}  // namespace

// The result is valid UTF-8 in both modes. Different byte strings can give the same text, since
// each invalid piece turns into U+FFFD; whoever compares entries exactly must compare the raw
// bytes.
std::string decode_zip_name(std::string_view bytes, bool utf8_flag) {
    std::string out;
    // Only a first guess: a code page 437 byte from 0x80 up takes two or three bytes in the
    // output.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (utf8_flag) {
            std::size_t bad = 1;
            std::size_t len = utf8_sequence(bytes, i, bad);
            if (len > 0) {
                out.append(bytes.substr(i, len));
                i += len;
            } else {
                out += "\xEF\xBF\xBD";
                i += bad;
            }
        } else {
            auto b = static_cast<unsigned char>(bytes[i++]);
            append_utf8(out, b < 0x80 ? b : CP437_HIGH[b - 0x80]);
        }
    }
    return out;
}

// Turns an archive name into a relative path that cannot climb above its starting folder, or gives
// none. "C:\a\.\b\..\c.txt" becomes "a", separator, "c.txt"; "a/../../b" gives none, because the
// second ".." finds nothing left to remove. The result can be an empty string, as for "/" or
// "a/..", so callers must expect that.
std::optional<std::string> safe_relative_form(std::string_view name, char separator) {
    // Tested on the whole name, because the server and share parts dropped below never reach
    // is_valid_file_name().
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view rest = name;
    if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        // \\server\share: both parts go.
        rest.remove_prefix(2);
        for (int skip = 0; skip < 2; ++skip) {
            std::size_t end = 0;
            while (end < rest.size() && !is_sep(rest[end])) ++end;
            rest.remove_prefix(end);
            while (!rest.empty() && is_sep(rest[0])) rest.remove_prefix(1);
        }
    } else if (rest.size() >= 2 && rest[1] == ':' &&
               ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
               (rest.size() == 2 || is_sep(rest[2]))) {
        // A drive only as "C:" or "C:\...": in "a:b" the colon is part of a file name, which
        // Windows would read as a stream of "a".
        rest.remove_prefix(2);
    }
    while (!rest.empty() && is_sep(rest[0])) rest.remove_prefix(1);

    // The parts are views into `name`; nothing is copied until they are joined at the end.
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_sep(rest[end])) ++end;
        std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end);
        while (!rest.empty() && is_sep(rest[0])) rest.remove_prefix(1);
        if (part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        // Checked as each part is met, so a bad part refuses the name even when a later ".." would
        // have removed it: "a?/../b" gives none.
        if (!is_valid_file_name(part)) return std::nullopt;
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        // Parts are never empty, so an empty `out` means that this is the first one.
        if (!out.empty()) out += separator;
        out.append(part);
    }
    return out;
}

namespace {

// Little-endian reads, byte by byte, so neither alignment nor the byte order of the machine
// matters. The results are 64 bits wide, which lets lengths and offsets be added without wrapping
// at 32 bits.
std::uint64_t get16(const unsigned char* p) { return p[0] | (std::uint64_t{p[1]} << 8); }
std::uint64_t get32(const unsigned char* p) { return get16(p) | (get16(p + 2) << 16); }
std::uint64_t get64(const unsigned char* p) { return get32(p) | (get32(p + 4) << 32); }

// A 32-bit size or offset with this value is a placeholder: the real number is in the ZIP64 extra
// field.
constexpr std::uint64_t MARK32 = 0xFFFFFFFF;
// Lengths of the fixed parts only; names, extra fields and comments come on top.
constexpr std::size_t END_RECORD = 22, ZIP64_LOCATOR = 20, ZIP64_RECORD = 56;
constexpr std::size_t CENTRAL_HEADER = 46, LOCAL_HEADER = 30;
// Upper limits for the buffers of read_data(), which takes smaller ones for small entries.
constexpr std::size_t STORED_BLOCK = 1 << 20, DEFLATED_IN = 256 * 1024, DEFLATED_OUT = 1 << 20;

std::string unsupported(std::string_view detail) { return "unsupported Zip archive: " + std::string(detail); }

// The package file, read at given offsets so that several threads can share it.
class ArchiveFile {
public:
    // The handle is stored in `f` before the size is asked for, so the destructor closes it on the
    // failing return as well. On Windows the sharing flags let others write, rename or delete the
    // file while it is open.
    static Expected<ArchiveFile, std::string> open(const std::string& path) {
        ArchiveFile f;
#ifdef _WIN32
        HANDLE h = CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return unexpected(io_text(GetLastError()));
        f.handle_ = h;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size)) return unexpected(io_text(GetLastError()));
        f.size_ = static_cast<std::uint64_t>(size.QuadPart);
#else
        f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd_ < 0) return unexpected(io_text(errno));
        struct stat st;
        if (::fstat(f.fd_, &st) != 0) return unexpected(io_text(errno));
        f.size_ = static_cast<std::uint64_t>(st.st_size);
#endif
        return f;
    }
    // The members start at their defaults (no handle, size 0) and are then swapped, so the
    // moved-from object owns nothing and its destructor closes nothing. In an assignment the old
    // handle goes to the source, which closes it when it is destroyed.
    ArchiveFile(ArchiveFile&& o) noexcept { *this = std::move(o); }
    ArchiveFile& operator=(ArchiveFile&& o) noexcept {
        std::swap(size_, o.size_);
#ifdef _WIN32
        std::swap(handle_, o.handle_);
#else
        std::swap(fd_, o.fd_);
#endif
        return *this;
    }
    ~ArchiveFile() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    std::uint64_t size() const { return size_; }

    // Exactly `n` bytes at `offset`.
    ZipResult read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
        auto* out = static_cast<char*>(buffer);
        // One call may return fewer bytes than asked for, so the loop goes on until all have
        // arrived. Each call names its own offset and does not rely on the file position. With `n`
        // 0 nothing is read and the call succeeds.
        while (n > 0) {
#ifdef _WIN32
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            // ReadFile takes a 32-bit count, so a larger request is read in pieces of at most 1
            // GiB.
            DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n), got = 0;
            if (!ReadFile(handle_, out, want, &got, &at)) {
                DWORD code = GetLastError();
                // Reading at the end of the file is an error code here but a count of 0 from
                // pread; mapping it to 0 gives the same "ends early" message on both.
                if (code != ERROR_HANDLE_EOF) return unexpected(io_text(code));
                got = 0;
            }
#else
            ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                return unexpected(io_text(errno));
            }
#endif
            if (got == 0) return unexpected(invalid("the archive ends early"));
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return {};
    }

private:
    ArchiveFile() = default;
#ifdef _WIN32
    static std::string io_text(DWORD code) {
        return "i/o error: " + IoError{static_cast<int>(code), win32::system_message(code)}.text();
    }
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    static std::string io_text(int code) { return "i/o error: " + os_error(code).text(); }
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

// The ZIP64 field of an extra block fills, in its order, those of the values that hold the
// 32-bit marker. A block whose fields do not fill it exactly is damaged.
ZipResult apply_zip64(std::string_view extra, std::uint64_t& usize, std::uint64_t& csize, std::uint64_t* offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t left = extra.size();
    while (left >= 4) {
        std::size_t id = get16(p), size = get16(p + 2);
        // The loop condition guarantees `left` is at least 4, so the subtraction cannot wrap.
        if (size > left - 4) return unexpected(invalid("damaged extra field"));
        if (id == 1) {
            const unsigned char* q = p + 4;
            const unsigned char* end = q + size;
            // Only marked values take up room in the field. If the uncompressed size is marked and
            // the compressed one is not, the first 8 bytes belong to the former and the latter
            // keeps its 32-bit value. `offset` is null for a local header, which has no such
            // value.
            for (std::uint64_t* field : {&usize, &csize, offset}) {
                if (field == nullptr || *field != MARK32) continue;
                if (end - q < 8) return unexpected(invalid("damaged ZIP64 fields"));
                *field = get64(q);
                q += 8;
            }
        }
        p += 4 + size;
        left -= 4 + size;
    }
    // A piece too short for a field header: bsdtar refuses it.
    if (left != 0) return unexpected(invalid("damaged extra field"));
    return {};
}

}  // namespace

// central(), and through it header_length(), may refill the window, and entry() moves the cursor,
// so calls of entry() on one archive must not overlap. read_data() touches none of this.
struct ZipArchive::Impl {
    ArchiveFile file;
    std::uint64_t count = 0;
    std::uint64_t shift = 0;  // bytes before the archive
    // Positions in the file, with `shift` already counted in. Offsets stored in the archive's
    // headers need `shift` added.
    std::uint64_t central_start = 0, central_end = 0;
    // The next central header for entry(), read through a window on the central directory.
    std::uint64_t next_index = 0, next_at = 0;
    // Holds the file's bytes from `window_at` on. A pointer returned by central() is good only
    // until a later call refills the window.
    std::vector<unsigned char> window;
    std::uint64_t window_at = 0;

    explicit Impl(ArchiveFile f) : file(std::move(f)) {}

    // `n` bytes of the central directory at `at`, which must lie inside it.
    Expected<const unsigned char*, std::string> central(std::uint64_t at, std::size_t n) {
        // `at` is tested first, so the subtraction cannot wrap; comparing `at + n` with the end
        // instead could overflow.
        if (at > central_end || n > central_end - at) return unexpected(invalid("damaged central directory"));
        if (at < window_at || at + n > window_at + window.size()) {
            // The new window begins at `at` itself and reaches ahead up to 256 KiB, or to the end
            // of the directory. A walk forward over small headers therefore needs only one read
            // for many of them.
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(n, 256 * 1024),
                                                                                central_end - at));
            window.resize(want);
            window_at = at;
            if (auto read = file.read_at(at, window.data(), want); !read) {
                // After a failed read the window must look empty, or the next call would take its
                // unfilled bytes for headers.
                window.clear();
                return unexpected(read.error());
            }
        }
        return window.data() + (at - window_at);
    }
    // The whole length of the central header at `at`.
    Expected<std::uint64_t, std::string> header_length(std::uint64_t at) {
        auto h = central(at, CENTRAL_HEADER);
        if (!h) return unexpected(h.error());
        if (get32(*h) != 0x02014b50) return unexpected(invalid("damaged central directory"));
        // The three variable parts are the name, the extra block and the comment. A name of 9
        // bytes, 28 bytes of extra fields and no comment give 46 + 9 + 28 = 83.
        std::uint64_t length = CENTRAL_HEADER + get16(*h + 28) + get16(*h + 30) + get16(*h + 32);
        if (length > central_end - at) return unexpected(invalid("damaged central directory"));
        return length;
    }
};

// These members are defined here because destroying the unique_ptr needs the complete Impl, which
// only this file has.
ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

// Works backwards from the end of the file: end record, then an optional ZIP64 locator and record,
// then the central directory in front of them. Bytes before the archive, such as a stub program,
// are allowed. On success each central header has been walked once; local headers are left to
// entry().
Expected<ZipArchive, std::string> ZipArchive::open(const std::string& path) {
    auto file = ArchiveFile::open(path);
    if (!file) return unexpected(file.error());
    const std::uint64_t size = file->size();
    if (size < END_RECORD) return unexpected(invalid("Could not find EOCD"));

    // The end record: the last one in the file's last 64 KiB, as the comment may hold up to that.
    const std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_RECORD + 0xFFFF));
    const std::uint64_t tail_at = size - tail_length;
    std::vector<unsigned char> tail(tail_length);
    if (auto read = file->read_at(tail_at, tail.data(), tail_length); !read) return unexpected(read.error());
    // `tail_length` is past the last index and so means "not found".
    std::size_t found = tail_length;
    if (get32(&tail[tail_length - END_RECORD]) == 0x06054b50 && get16(&tail[tail_length - 2]) == 0) {
        found = tail_length - END_RECORD;  // no comment: the common case
    }
    // The decrement in the condition makes `tail_length - 4` the first index tried, the last place
    // where four bytes still fit. Going backwards finds the last record first.
    for (std::size_t i = tail_length - 4 + 1; found == tail_length && i-- > 0;) {
        if (get32(&tail[i]) == 0x06054b50) {
            found = i;
            break;
        }
    }
    // A mark in the last 21 bytes has no whole record behind it, and reading its fields would run
    // past the buffer.
    if (found == tail_length || found + END_RECORD > tail_length) return unexpected(invalid("Could not find EOCD"));
    const unsigned char* end = &tail[found];
    const std::uint64_t end_at = tail_at + found;
    std::uint64_t disk = get16(end + 4), central_disk = get16(end + 6), disk_entries = get16(end + 8);
    std::uint64_t count = get16(end + 10), central_size = get32(end + 12), central_offset = get32(end + 16);
    std::uint64_t records_at = end_at;  // where the central directory ends

    // The ZIP64 records, when a locator lies right before the end record: the record sits right
    // before the locator (the locator's own offset does not count the stub).
    unsigned char locator[ZIP64_LOCATOR];
    bool zip64 = false;
    // A file too short for a locator simply has none and is read as a plain archive.
    if (end_at >= ZIP64_LOCATOR) {
        if (auto read = file->read_at(end_at - ZIP64_LOCATOR, locator, sizeof locator); !read) {
            return unexpected(read.error());
        }
        zip64 = get32(locator) == 0x07064b50;
    }
    if (zip64) {
        if (get32(locator + 4) != 0 || get32(locator + 16) != 1) {
            return unexpected(unsupported("archives split over several disks"));
        }
        unsigned char record[ZIP64_RECORD];
        // Keeps the subtraction on the next line from wrapping: 20 + 56 = 76 bytes must lie before
        // the end record.
        if (end_at < ZIP64_LOCATOR + ZIP64_RECORD) return unexpected(invalid("Could not find the ZIP64 EOCD"));
        records_at = end_at - ZIP64_LOCATOR - ZIP64_RECORD;
        if (auto read = file->read_at(records_at, record, sizeof record); !read) return unexpected(read.error());
        if (get32(record) != 0x06064b50) return unexpected(invalid("Could not find the ZIP64 EOCD"));
        // Found by its place, so it must be of the plain size (no extensible data).
        if (get64(record + 4) != ZIP64_RECORD - 12) return unexpected(invalid("damaged ZIP64 EOCD"));
        // From here the ZIP64 record replaces all six values, including those that the end record
        // gave without a marker.
        disk = get32(record + 16);
        central_disk = get32(record + 20);
        disk_entries = get64(record + 24);
        count = get64(record + 32);
        central_size = get64(record + 40);
        central_offset = get64(record + 48);
    }
    if (disk != 0 || central_disk != 0 || disk_entries != count) {
        return unexpected(unsupported("archives split over several disks"));
    }
    // The size is tested first so that the subtraction cannot wrap. Passing both tests keeps
    // `shift` from going below zero and bounds offset plus size by the file's length, so the sum
    // below cannot overflow.
    if (central_size > records_at || central_offset > records_at - central_size) {
        return unexpected(invalid("Bad offset for central directory"));
    }
    // The locator names the record it stands beside (counted from the archive's start).
    if (zip64 && get64(locator + 8) != central_offset + central_size) {
        return unexpected(invalid("damaged ZIP64 EOCD locator"));
    }
    auto impl = std::make_unique<Impl>(std::move(*file));
    impl->count = count;
    impl->central_start = records_at - central_size;
    impl->central_end = records_at;
    // The directory's real place less its stated one. If the records begin at 9000 and the
    // directory has 500 bytes, it starts at 8500; a stated offset of 7500 then means 1000 bytes
    // precede the archive.
    impl->shift = impl->central_start - central_offset;
    // A header takes at least 46 bytes, so a directory of 460 bytes can hold no more than 10. An
    // impossible count is refused before the walk, and entry_count() stays in proportion to the
    // file.
    if (count > central_size / CENTRAL_HEADER) return unexpected(invalid("damaged central directory"));

    // Every header in turn, and together they fill the directory exactly.
    std::uint64_t at = impl->central_start;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto length = impl->header_length(at);
        if (!length) return unexpected(length.error());
        at += *length;
    }
    // Bytes left over after the last counted header are refused too. An empty archive passes, with
    // no headers and a directory of size 0.
    if (at != impl->central_end) return unexpected(invalid("the central directory does not match its size"));
    impl->next_at = impl->central_start;
    return ZipArchive(std::move(impl));
}

std::uint64_t ZipArchive::entry_count() const { return impl_->count; }

std::uint64_t ZipArchive::start() const { return impl_->shift; }

// Cheapest in ascending order, where the cursor already stands at the wanted header. A smaller
// index starts again from the first: after entry(7), entry(5) walks over five headers before it
// reads its own.
Expected<ZipEntry, std::string> ZipArchive::entry(std::uint64_t index) {
    Impl& z = *impl_;
    if (index >= z.count) return unexpected(invalid("no entry with that index"));
    if (index < z.next_index) {
        z.next_index = 0;
        z.next_at = z.central_start;
    }
    while (z.next_index < index) {
        auto length = z.header_length(z.next_at);
        if (!length) return unexpected(length.error());
        z.next_at += *length;
        ++z.next_index;
    }
    auto length = z.header_length(z.next_at);
    if (!length) return unexpected(length.error());
    // header_length() made sure of the fixed part only; this asks for the whole header in one
    // piece, and may move the window.
    auto header = z.central(z.next_at, static_cast<std::size_t>(*length));
    if (!header) return unexpected(header.error());
    ZipEntry e;
    e.central_offset = z.next_at;
    // The cursor moves on before the entry is checked, so a refused entry does not keep the next
    // one from being read.
    z.next_at += *length;
    z.next_index = index + 1;
    const unsigned char* h = *header;

    e.flags = static_cast<std::uint16_t>(get16(h + 8));
    e.method = static_cast<std::uint16_t>(get16(h + 10));
    e.crc32 = static_cast<std::uint32_t>(get32(h + 16));
    e.compressed_size = get32(h + 20);
    e.uncompressed_size = get32(h + 24);
    const std::size_t name_length = get16(h + 28), extra_length = get16(h + 30);
    std::uint64_t offset = get32(h + 42);
    const std::string_view raw_name(reinterpret_cast<const char*>(h + CENTRAL_HEADER), name_length);
    const std::string central_name(raw_name);  // the window may move when the local header is read
    const std::string_view extra(reinterpret_cast<const char*>(h + CENTRAL_HEADER + name_length), extra_length);
    if (auto fields = apply_zip64(extra, e.uncompressed_size, e.compressed_size, &offset); !fields) {
        return unexpected(fields.error());
    }
    // Bit 0 marks an encrypted entry.
    if (e.flags & 1) return unexpected(unsupported("Password required to decrypt file"));
    if (e.method != 0 && e.method != Z_DEFLATED) {
        return unexpected("compression method not supported: " + std::to_string(e.method));
    }
    // Bit 11 (0x800) says that the name is UTF-8; without it the bytes are read as code page 437.
    e.name = decode_zip_name(central_name, (e.flags & 0x800) != 0);
    e.is_folder = !e.name.empty() && is_sep(e.name.back());
    // None when the name has no acceptable relative form. The entry itself still succeeds, so the
    // caller must test this before using it as a path.
    e.enclosed_name = safe_relative_form(e.name, path_separator());

    // The local header, read now so that a damaged one fails the entry itself. It must describe
    // the same entry as the central one; only a data descriptor excuses zeros in its place.
    if (offset > z.central_start - z.shift || z.central_start - z.shift - offset < LOCAL_HEADER) {
        return unexpected(invalid("Invalid local file header"));
    }
    // The test above placed the whole fixed header before the central directory, so `central_start
    // - variable_at` below cannot wrap.
    e.header_offset = offset + z.shift;
    unsigned char l[LOCAL_HEADER];
    if (auto read = z.file.read_at(e.header_offset, l, sizeof l); !read) return unexpected(read.error());
    if (get32(l) != 0x04034b50) return unexpected(invalid("Invalid local file header"));
    const std::uint64_t local_flags = get16(l + 6), local_method = get16(l + 8), local_crc = get32(l + 14);
    std::uint64_t local_csize = get32(l + 18), local_usize = get32(l + 22);
    const std::size_t local_name_length = get16(l + 26), local_extra_length = get16(l + 28);
    const std::uint64_t variable_at = e.header_offset + LOCAL_HEADER;
    if (local_name_length + local_extra_length > z.central_start - variable_at) {
        return unexpected(invalid("Invalid local file header"));
    }
    // The name and the extra block, one after the other as they lie in the file.
    std::string variable(local_name_length + local_extra_length, '\0');
    if (auto read = z.file.read_at(variable_at, variable.data(), variable.size()); !read) {
        return unexpected(read.error());
    }
    if (auto fields = apply_zip64(std::string_view(variable).substr(local_name_length), local_usize, local_csize,
                                  nullptr);
        !fields) {
        return unexpected(fields.error());
    }
    auto differs = [](const char* what) { return unexpected(invalid(std::string("the local header differs from the central directory (") + what + ")")); };
    // The same name bytes, and read in the same character set.
    if (std::string_view(variable).substr(0, local_name_length) != central_name || ((local_flags ^ e.flags) & 0x800)) {
        return differs("name");
    }
    if ((local_flags & 1) != 0) return differs("encryption");
    if (local_method != e.method) return differs("method");
    // Bit 3 says that the checksum and sizes follow the data, so a writer may leave zeros here. A
    // value that is not zero must still match: with 500 in the central header, 0 passes and 499
    // does not.
    const bool descriptor = (local_flags & 8) != 0;
    auto same = [&](std::uint64_t local, std::uint64_t central) { return local == central || (descriptor && local == 0); };
    if (!same(local_crc, e.crc32)) return differs("CRC-32");
    if (!same(local_csize, e.compressed_size) || !same(local_usize, e.uncompressed_size)) return differs("sizes");
    e.data_offset = variable_at + variable.size();
    // `data_offset` was shown above to lie no later than the directory, so the subtraction cannot
    // wrap.
    if (e.compressed_size > z.central_start - e.data_offset) {
        return unexpected(invalid("the data of an entry runs into the central directory"));
    }
    return e;
}

// `e` must come from entry() on this archive, as its offsets are used without another check. The
// sink gets data before the checksum is known, so what it received counts only once this returns
// success. Each view points into a buffer that is used again, so the sink must copy what it wants
// to keep. An error from the sink ends the reading and is returned.
ZipResult ZipArchive::read_data(const ZipEntry& e, const std::function<ZipResult(std::string_view)>& sink) const {
    const ArchiveFile& file = impl_->file;
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    auto deliver = [&](const char* data, std::size_t n) -> ZipResult {
        // `total` never exceeds the declared size, so the subtraction cannot wrap, and the sink is
        // never given more than was declared.
        if (n > e.uncompressed_size - total) {
            return unexpected(std::string("File is larger than its declared uncompressed size"));
        }
        total += n;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), n);
        return sink(std::string_view(data, n));
    };
    // Buffers no larger than the entry needs: small entries are the common case.
    auto buffer_for = [](std::uint64_t size, std::size_t most) {
        // At least one byte, so an empty entry still gets a usable buffer.
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, most));
    };
    std::uint64_t at = e.data_offset, left = e.compressed_size;
    // Stored data is passed on as it is. If the two sizes disagree, either deliver() refuses the
    // surplus or the final comparison of `total` finds the shortage.
    if (e.method == 0) {
        const std::size_t block = buffer_for(left, STORED_BLOCK);
        std::unique_ptr<char[]> buffer(new char[block]);
        while (left > 0) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block));
            if (auto read = file.read_at(at, buffer.get(), n); !read) return read;
            at += n;
            left -= n;
            if (auto given = deliver(buffer.get(), n); !given) return given;
        }
    } else {
        const std::size_t in_size = buffer_for(left, DEFLATED_IN);
        // One byte more than declared shows an entry that inflates to more (the sum saturates: a
        // wrapped one would give a buffer of one byte).
        const std::uint64_t room = e.uncompressed_size == UINT64_MAX ? UINT64_MAX : e.uncompressed_size + 1;
        // An entry declared as 10 bytes gets a buffer of 11. A correct stream ends with 10 in it;
        // one that inflates to more fills the eleventh, and deliver() refuses the piece.
        const std::size_t out_size = buffer_for(room, DEFLATED_OUT);
        std::unique_ptr<char[]> in(new char[in_size]), out(new char[out_size]);
        z_stream stream{};
        // The negative window size selects raw deflate data, without a zlib header or checksum,
        // which is how Zip stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return unexpected(invalid("inflate could not start"));
        // Frees zlib's state on each of the returns below.
        struct End {
            z_stream& s;
            ~End() { inflateEnd(&s); }
        } end{stream};
        // Bytes waiting in `out`. They are kept while more input is read, so the sink gets full
        // buffers except perhaps for the last.
        std::size_t have = 0;
        for (bool ended = false; !ended;) {
            // `next_in` points into `in`, so the buffer may be overwritten only when all of it has
            // been consumed.
            if (stream.avail_in == 0 && left > 0) {
                auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_size));
                if (auto read = file.read_at(at, in.get(), n); !read) return read;
                at += n;
                left -= n;
                stream.next_in = reinterpret_cast<Bytef*>(in.get());
                stream.avail_in = static_cast<uInt>(n);
            }
            stream.next_out = reinterpret_cast<Bytef*>(out.get() + have);
            stream.avail_out = static_cast<uInt>(out_size - have);
            int status = inflate(&stream, Z_NO_FLUSH);
            have = out_size - stream.avail_out;
            if (status == Z_STREAM_END) {
                ended = true;
                // Bytes after the stream would be read by some readers as data of their own.
                if (stream.avail_in != 0 || left != 0) {
                    return unexpected(invalid("the deflate stream of an entry ends before its compressed data"));
                }
            } else if (status == Z_BUF_ERROR) {
                // This status only means that inflate could make no progress. It is final when no
                // input remains; otherwise the next round reads more.
                if (stream.avail_in == 0 && left == 0) {
                    return unexpected(invalid("the compressed data of an entry ends early"));
                }
            } else if (status != Z_OK) {
                return unexpected(invalid(stream.msg ? stream.msg : "damaged deflate data"));
            }
            // Emptying a full buffer here guarantees that the next inflate call has room to write.
            // An empty entry ends with `have` at 0 and does not call the sink.
            if (have == out_size || (ended && have > 0)) {
                if (auto given = deliver(out.get(), have); !given) return given;
                have = 0;
            }
        }
    }
    if (static_cast<std::uint32_t>(crc) != e.crc32) return unexpected(std::string("Invalid checksum"));
    if (total != e.uncompressed_size) return unexpected(invalid("the data of an entry is shorter than its declared size"));
    return {};
}

}  // namespace quillmarsh::platform
