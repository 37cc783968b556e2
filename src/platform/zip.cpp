/*
 * Opens a zip file through minizip, steps to one entry at a time and streams its data, inflated
 * and checked, to a callback. open() walks the whole central directory once; entry() then moves
 * the cursor, fills a ZipEntry and settles where the raw bytes come from, and read_data() pulls
 * those bytes and closes the entry. So each read_data() needs a successful entry() before it, and
 * both work on the cursor and current entry kept in Impl. Names are decoded to UTF-8 first and
 * reduced to a relative path after that, since the path rules assume UTF-8.
 */
#include "platform/zip.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/fs.hpp"
#include "unzip.h"
#ifdef _WIN32
#include "iowin32.h"
#include "platform/win32/wide.hpp"
#endif

namespace quillmarsh::platform {

namespace {

// Size of the input buffer and of the inflate output buffer, and so the largest piece a sink
// receives.
constexpr std::size_t CHUNK = 256 * 1024;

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

// Writes at most three bytes, which is enough because every value in CP437_HIGH is below 0x10000.
// For example 0xE9 becomes C3 A9, and 0x2591 becomes E2 96 91.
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
    // The caller must pass an `i` below s.size(), since the lead byte is read without a check.
    auto b = static_cast<unsigned char>(s[i]);
    bad = 1;
    if (b < 0x80) return 1;
    std::size_t need = 0;
    // Bounds for the next continuation byte. Some lead bytes narrow them for the second byte
    // alone.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // encode a surrogate.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        auto c = static_cast<unsigned char>(s[i + k]);
        if (c < low || c > high) return 0;
        // From the third byte on the ordinary range 80 to BF applies again.
        low = 0x80;
        high = 0xBF;
        // Counts the bytes accepted so far. In E2 82 41 the 82 fits and the 41 does not, so `bad`
        // is 2 and decoding resumes at the 41.
        bad = k + 1;
    }
    return need + 1;
}

// Both slashes separate parts on every platform, so a name splits the same way wherever it is
// unpacked.
bool is_sep(char c) { return c == '/' || c == '\\'; }

// Folds only a to z, so the result does not depend on the locale and bytes of multi-byte
// characters must match exactly.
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

bool is_device_name(std::string_view part) {
    // The extension does not count: "NUL.tar.gz" and "con .txt" are reduced to "NUL" and "con",
    // and both are refused.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (ascii_equal_ignoring_case(base, device)) return true;
    }
    for (std::string_view prefix : {"COM", "LPT"}) {
        // The minimum of four bytes leaves at least one byte for the tail, so a plain "COM"
        // passes.
        if (base.size() < 4 || !ascii_equal_ignoring_case(base.substr(0, 3), prefix)) continue;
        std::string_view tail = base.substr(3);
        // Exactly one digit from 1 to 9: "COM1" is reserved, while "COM10" and "COM0" are ordinary
        // names.
        if (tail.size() == 1 && tail[0] >= '1' && tail[0] <= '9') return true;
        // Windows reserves the superscript digits one to three as well.
        if (tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3") return true;
    }
    return false;
}

// Expects UTF-8 without separators or dot parts, as safe_relative_form() splits it. The rules are
// those of Windows and apply on every platform.
bool is_valid_file_name(std::string_view part) {
    if (part.empty()) return false;
    // Length in UTF-16 units, which is how Windows counts a file name, not in bytes.
    std::size_t units = 0;
    for (unsigned char c : part) {
        if (c < 32 || c == 127) return false;
        // strchr would also find the terminating zero of the list, but a zero byte has already
        // been refused as a control character.
        if (std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
        // Continuation bytes add nothing, so the three bytes E2 96 91 count as one unit and a
        // four-byte sequence as two.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;  // a code point above U+FFFF takes two
    }
    if (units > 255) return false;
    // Windows drops trailing spaces and dots, so such a name would end up as a different file.
    if (part.back() == ' ' || part.back() == '.') return false;
    return !is_device_name(part);
}

// Whether the file is a lone end record (with an optional comment) that counts no entries.
bool is_empty_archive(const std::string& path) {
    // A file that cannot be opened counts as not empty, which leaves open() to report its usual
    // error.
    auto reader = FileReader::open(path);
    if (!reader) return false;
    // One byte more than the longest end record with its comment, so that a file which is too long
    // shows up as such.
    std::string head(22 + 65535 + 1, '\0');
    std::size_t have = 0;
    // A read may return less than asked for, so it is repeated until the buffer is full or nothing
    // more comes.
    while (have < head.size()) {
        auto n = reader->read(std::span<char>(head.data() + have, head.size() - have));
        if (!n || *n == 0) break;
        have += *n;
    }
    // The length test comes first, because the fields read below need all 22 bytes of the fixed
    // record.
    if (have < 22 || have > 22 + 65535 || head.compare(0, 4, "PK\x05\x06") != 0) return false;
    auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(head[at]) | (static_cast<unsigned char>(head[at + 1]) << 8); };
    // Both entry counts must be zero and the comment length must account for the rest of the file:
    // with a comment of 10 bytes the file has exactly 32.
    return u16(8) == 0 && u16(10) == 0 && 22u + static_cast<unsigned>(u16(20)) == have;
}

std::string invalid(std::string_view detail) { return "invalid Zip archive: " + std::string(detail); }

}  // namespace

// Never fails: bytes that are invalid UTF-8 turn into U+FFFD, and in code page 437 every byte has
// a character.
std::string decode_zip_name(std::string_view bytes, bool utf8_flag) {
    std::string out;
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
                // Skips just the invalid piece, at least one byte, so the loop advances and a
                // valid character right after it is kept.
                i += bad;
            }
        } else {
            auto b = static_cast<unsigned char>(bytes[i++]);
            // Bytes below 0x80 stand for themselves. Byte 0x82 takes index 2 of the table, 0x00E9.
            append_utf8(out, b < 0x80 ? b : CP437_HIGH[b - 0x80]);
        }
    }
    return out;
}

// Strips any root, then resolves the parts on a stack. "C:\a\.\b\..\c.txt" gives "a" and "c.txt"
// joined by the separator. A name with no parts left, such as "/" or "a/..", gives an empty string
// rather than nullopt, so callers must tell the two apart.
std::optional<std::string> safe_relative_form(std::string_view name, char separator) {
    // Checked on the whole name, because the server, share and drive pieces removed below never
    // reach is_valid_file_name().
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view rest = name;
    if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        // \\server\share: both parts go.
        rest.remove_prefix(2);
        // One round each for server and share, along with the separators behind them:
        // "\\srv\data\x\y" leaves "x\y".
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

    // The views point into `name`, so nothing is copied until the result is joined.
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_sep(rest[end])) ++end;
        std::string_view part = rest.substr(0, end);
        // Dropping the part and every separator after it makes "a//b" equal to "a/b" and lets
        // "dir/" end without an empty part.
        rest.remove_prefix(end);
        while (!rest.empty() && is_sep(rest[0])) rest.remove_prefix(1);
        if (part == ".") continue;
        if (part == "..") {
            // Nothing is left to go up from, so the name would leave its folder. "a/../../b" fails
            // here at its second "..".
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        // Checked before the part is stored, so a bad part fails the name even when a later ".."
        // would remove it.
        if (!is_valid_file_name(part)) return std::nullopt;
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        // Stored parts are never empty, so `out` is empty only before the first one.
        if (!out.empty()) out += separator;
        out.append(part);
    }
    return out;
}

namespace {

// Zip fields are little-endian and may be unaligned, so they are put together byte by byte: 50 4B
// gives 0x4B50. The 64-bit result lets get64() shift by 32.
std::uint64_t get16(const unsigned char* p) { return p[0] | (std::uint64_t{p[1]} << 8); }
std::uint64_t get32(const unsigned char* p) { return get16(p) | (get16(p + 2) << 16); }
std::uint64_t get64(const unsigned char* p) { return get32(p) | (get32(p + 4) << 32); }

// A 32-bit size or offset with this value says that the real one is in the ZIP64 extra field.
constexpr std::uint64_t MARK32 = 0xFFFFFFFF;

}  // namespace

// minizip 1.1 compares the ZIP64 markers of an entry with (unsigned long)-1, so where long has 64
// bits (the host) it never reads an entry's ZIP64 sizes and local header offset. For such entries
// the central header is read again here, and the data is read raw through minizip's own file
// functions from the local header found.
struct ZipArchive::Impl {
    // Stays null for an archive without entries, where `count` stays 0 as well.
    unzFile file = nullptr;
    // Shared by minizip and the raw stream, so both open the file in the same way.
    zlib_filefunc64_def functions{};
#ifdef _WIN32
    std::wstring wide_path;
    const void* path_arg() const { return wide_path.c_str(); }
#else
    std::string path;
    const void* path_arg() const { return path.c_str(); }
#endif
    voidpf raw = nullptr;  // a second stream on the file, opened when the workaround needs it
    std::uint64_t count = 0;
    // Index of the entry the minizip cursor is on; it means something only while `positioned` is
    // true.
    std::uint64_t position = 0;
    bool positioned = false;
    // True only between a successful entry() and the end of read_data().
    bool have_entry = false;
    // Where the current entry's raw data is read from: minizip's open entry, or (see above) the
    // raw stream from raw_at on.
    bool by_minizip = false;
    // Used only while `by_minizip` is false; read_data() moves both on as it reads.
    std::uint64_t raw_at = 0, raw_left = 0;
    ZipEntry current;
    std::uint64_t central_offset = 0;              // of the current entry's central header
    std::optional<std::uint64_t> local_offset;    // from its ZIP64 field, when minizip missed it

    // May be called with no entry open. `current` is left as it is, which read_data() relies on
    // for its checksum test after closing.
    void close_entry() {
        if (by_minizip) unzCloseCurrentFile(file);
        by_minizip = false;
        have_entry = false;
    }
    ~Impl() {
        if (file) unzClose(file);
        if (raw) functions.zclose_file(functions.opaque, raw);
    }
    // Reads exactly `n` bytes or fails. It seeks each time and uses its own stream, so minizip's
    // file position is not disturbed.
    bool read_at(std::uint64_t offset, void* buffer, std::size_t n) {
        if (!raw) raw = functions.zopen64_file(functions.opaque, path_arg(),
                                               ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
        if (!raw || functions.zseek64_file(functions.opaque, raw, offset, ZLIB_FILEFUNC_SEEK_SET) != 0) return false;
        return functions.zread_file(functions.opaque, raw, buffer, static_cast<uLong>(n)) == n;
    }
    // Reads the ZIP64 fields of the current entry's central header into `e` and local_offset.
    bool read_zip64_fields(ZipEntry& e) {
        unsigned char h[46];
        // Checks the central header signature first, so that lengths are not taken from unrelated
        // bytes.
        if (!read_at(central_offset, h, sizeof h) || get32(h) != 0x02014b50) return false;
        std::uint64_t csize = get32(h + 20), usize = get32(h + 24), offset = get32(h + 42);
        std::vector<unsigned char> extra(get16(h + 30));
        // The extra field follows the 46 fixed bytes and the name, whose length is at offset 28.
        if (!extra.empty() && !read_at(central_offset + 46 + get16(h + 28), extra.data(), extra.size())) return false;
        for (std::size_t at = 0; at + 4 <= extra.size();) {
            std::size_t id = get16(&extra[at]), size = get16(&extra[at + 2]);
            // A block that claims more than is left is damage; this check also keeps the reads
            // below inside `extra`.
            if (at + 4 + size > extra.size()) return false;
            if (id == 1) {
                const unsigned char* p = &extra[at + 4];
                const unsigned char* end = p + size;
                // The ZIP64 block holds only the fields that are marked, in the order uncompressed
                // size, compressed size, offset. With only the offset marked, its value is
                // therefore the first 8 bytes, and taking the fields in another order would mix
                // them up.
                auto take = [&](std::uint64_t& field) {
                    if (field != MARK32) return true;
                    if (p + 8 > end) return false;
                    field = get64(p);
                    p += 8;
                    return true;
                };
                if (!take(usize) || !take(csize) || !take(offset)) return false;
            }
            at += 4 + size;
        }
        // Stored only once all has been read, so a failure leaves `e` and local_offset unchanged.
        e.compressed_size = csize;
        e.uncompressed_size = usize;
        local_offset = offset;
        return true;
    }
};

// The special members are defined here because Impl is complete only in this file, and unique_ptr
// needs that to destroy it. A moved-from archive has no Impl, so it may only be assigned to or
// destroyed.
ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Expected<ZipArchive, std::string> ZipArchive::open(const std::string& path) {
    auto impl = std::make_unique<Impl>();
#ifdef _WIN32
    fill_win32_filefunc64W(&impl->functions);
    impl->wide_path = win32::widen(path);
#else
    fill_fopen64_filefunc(&impl->functions);
    impl->path = path;
#endif
    // The function table and the path must be filled in before this call, which opens the file
    // through them.
    impl->file = unzOpen2_64(impl->path_arg(), &impl->functions);
    if (!impl->file) {
        // minizip takes an end record at offset 0 for none; an archive without entries is only that.
        if (is_empty_archive(path)) return ZipArchive(std::move(impl));
        return unexpected(invalid("Could not find EOCD or the central directory"));
    }
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(impl->file, &info) != UNZ_OK) return unexpected(invalid("Could not read EOCD"));
    impl->count = info.number_entry;
    // The whole central directory is read here, so that a damaged one fails the open before
    // anything is unpacked; entry() walks it again from the start.
    for (std::uint64_t i = 0; i < impl->count; ++i) {
        // The cursor ends on the last entry, but `positioned` stays false, so the first entry()
        // call starts from the beginning.
        int moved = i == 0 ? unzGoToFirstFile(impl->file) : unzGoToNextFile(impl->file);
        if (moved != UNZ_OK) return unexpected(invalid("damaged central directory"));
    }
    return ZipArchive(std::move(impl));
}

std::uint64_t ZipArchive::entry_count() const { return impl_->file ? impl_->count : 0; }

// Closes the previous entry first, so after a failure no entry is chosen and read_data() refuses
// to run.
Expected<ZipEntry, std::string> ZipArchive::entry(std::uint64_t index) {
    Impl& z = *impl_;
    z.close_entry();
    if (index >= z.count) return unexpected(invalid("no entry with that index"));
    // minizip's cursor is moved forward only. From position 5, index 7 takes two steps, while
    // index 3 goes back to the start and takes three.
    if (!z.positioned || index < z.position) {
        if (unzGoToFirstFile(z.file) != UNZ_OK) return unexpected(invalid("damaged central directory"));
        z.position = 0;
        z.positioned = true;
    }
    while (z.position < index) {
        if (unzGoToNextFile(z.file) != UNZ_OK) {
            // After a failed step the cursor no longer matches `position`, so the next call must
            // start over.
            z.positioned = false;
            return unexpected(invalid("damaged central directory"));
        }
        ++z.position;
    }
    unz_file_info64 info{};
    // The first call gets the name's length, the second the name itself; the extra byte in the
    // buffer leaves room for a terminating zero.
    if (unzGetCurrentFileInfo64(z.file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return unexpected(invalid("damaged central directory entry"));
    }
    std::vector<char> raw_name(info.size_filename + 1);
    if (unzGetCurrentFileInfo64(z.file, &info, raw_name.data(), static_cast<uLong>(raw_name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
        return unexpected(invalid("damaged central directory entry"));
    }
    ZipEntry e;
    z.central_offset = unzGetOffset64(z.file);
    z.local_offset.reset();
    e.flags = static_cast<std::uint16_t>(info.flag);
    e.method = static_cast<std::uint16_t>(info.compression_method);
    e.crc32 = static_cast<std::uint32_t>(info.crc);
    e.compressed_size = info.compressed_size;
    e.uncompressed_size = info.uncompressed_size;
    // A size that still shows the marker was not resolved by minizip. A marked offset alone is not
    // noticed here, but when the local header fails to open below.
    if ((e.compressed_size == MARK32 || e.uncompressed_size == MARK32) && !z.read_zip64_fields(e)) {
        return unexpected(invalid("damaged ZIP64 fields"));
    }
    if (e.flags & 1) return unexpected(std::string("unsupported Zip archive: Password required to decrypt file"));
    if (e.method != 0 && e.method != Z_DEFLATED) {
        return unexpected("compression method not supported: " + std::to_string(e.method));
    }
    // The length is passed along, so a zero byte inside the name is kept and safe_relative_form()
    // can refuse it.
    e.name = decode_zip_name(std::string_view(raw_name.data(), info.size_filename), (e.flags & 0x800) != 0);
    e.is_folder = !e.name.empty() && is_sep(e.name.back());
    e.enclosed_name = safe_relative_form(e.name, path_separator());
    // The local header is read now, so that a damaged one fails the entry itself.
    int method = 0, level = 0;
    // The last argument asks for raw data: minizip hands out the compressed bytes and read_data()
    // does the inflating.
    z.by_minizip = unzOpenCurrentFile2(z.file, &method, &level, 1) == UNZ_OK;
    if (!z.by_minizip) {
        // The local header offset minizip could not read (see Impl).
        unsigned char h[30];
        if (!z.local_offset) {
            // Only the local_offset set by this call is wanted, so the sizes go into a copy.
            ZipEntry fields = e;
            if (!z.read_zip64_fields(fields)) return unexpected(invalid("Invalid local file header"));
        }
        if (!z.local_offset || !z.read_at(*z.local_offset, h, sizeof h) || get32(h) != 0x04034b50) {
            return unexpected(invalid("Invalid local file header"));
        }
        // The data follows the 30 fixed bytes, the name and the extra field, with lengths from the
        // local header because its extra field may differ from the central one. Offset 1000 with a
        // name of 5 and an extra field of 20 gives 1055.
        z.raw_at = *z.local_offset + 30 + get16(h + 26) + get16(h + 28);
        z.raw_left = e.compressed_size;
    }
    z.current = e;
    z.have_entry = true;
    return e;
}

// Works once per entry() call, since every way out closes the entry. The sink gets pieces before
// the checksum is known, so the caller must discard what it received when this fails.
ZipResult ZipArchive::read_data(const std::function<ZipResult(std::string_view)>& sink) {
    Impl& z = *impl_;
    if (!z.have_entry) return unexpected(invalid("no entry chosen"));
    const ZipEntry& e = z.current;
    const bool by_minizip = z.by_minizip;
    // Gives the number of bytes read, 0 at the end or a negative minizip code, whichever source is
    // in use.
    auto read_raw = [&](char* buffer, unsigned n) -> int {
        if (by_minizip) return unzReadCurrentFile(z.file, buffer, n);
        auto take = static_cast<unsigned>(std::min<std::uint64_t>(n, z.raw_left));
        if (take == 0) return 0;
        if (!z.read_at(z.raw_at, buffer, take)) return UNZ_ERRNO;
        z.raw_at += take;
        z.raw_left -= take;
        return static_cast<int>(take);
    };
    std::vector<char> in(CHUNK);
    // Stored data goes to the sink straight from `in`, so it needs no output buffer.
    std::vector<char> out(e.method == 0 ? 0 : CHUNK);
    z_stream stream{};
    bool deflated = e.method == Z_DEFLATED;
    // Negative window bits select raw deflate, because zip entries carry no zlib header or
    // trailer.
    if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        z.close_entry();
        return unexpected(invalid("inflate could not start"));
    }
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ended = !deflated;
    ZipResult result;
    auto deliver = [&](const char* data, std::size_t n) -> ZipResult {
        total += n;
        // Checked before the sink sees the piece, so it never gets more than the declared size.
        // With 300000 declared, a first piece of 262144 passes and a second of the same size is
        // held back.
        if (total > e.uncompressed_size) {
            return unexpected(std::string("File is larger than its declared uncompressed size"));
        }
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), n);
        return sink(std::string_view(data, n));
    };
    for (;;) {
        int n = read_raw(in.data(), static_cast<unsigned>(in.size()));
        if (n < 0) {
            result = unexpected(n == UNZ_ERRNO ? std::string("i/o error: the archive could not be read")
                                               : invalid("the data of an entry cannot be read"));
            break;
        }
        if (n == 0) break;
        if (!deflated) {
            result = deliver(in.data(), static_cast<std::size_t>(n));
            if (!result) break;
            continue;
        }
        if (ended) continue;  // bytes after the end of the deflate stream are ignored
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(n);
        // One input chunk can expand to many output buffers, so inflate runs until the chunk is
        // used up or the stream ends.
        while (stream.avail_in > 0 && !ended) {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            int status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means that no progress was possible. Other codes, among them a
            // request for a preset dictionary, end the read.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                result = unexpected(invalid(stream.msg ? stream.msg : "damaged deflate data"));
                break;
            }
            std::size_t produced = out.size() - stream.avail_out;
            if (produced > 0) {
                result = deliver(out.data(), produced);
                if (!result) break;
            }
            // Set after the delivery, because the call that ends the stream can also produce its
            // last output.
            if (status == Z_STREAM_END) ended = true;
            if (status == Z_BUF_ERROR && produced == 0) break;
        }
        // The breaks above leave only the inner loop; this one passes their error on to the outer
        // one.
        if (!result) break;
    }
    // Output still held inside the inflater once all input is in.
    while (result && deflated && !ended) {
        // An output buffer that was exactly full when the input ran out may leave more to come, so
        // inflate is called until the stream ends or nothing is produced.
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        int status = inflate(&stream, Z_NO_FLUSH);
        std::size_t produced = out.size() - stream.avail_out;
        if (produced > 0) result = deliver(out.data(), produced);
        if (status == Z_STREAM_END) {
            ended = true;
        } else if (produced == 0) {
            if (result) result = unexpected(invalid("the compressed data of an entry ends early"));
        }
    }
    // Reached from every break above, so the inflater's memory is released after errors too.
    if (deflated) inflateEnd(&stream);
    z.close_entry();
    if (!result) return result;
    if (static_cast<std::uint32_t>(crc) != e.crc32) return unexpected(std::string("Invalid checksum"));
    return {};
}

}  // namespace quillmarsh::platform
