#pragma once
// The zip archive reader: the end records, the central directory, the local headers, inflating
// with zlib, the size and CRC-32 checks and the name decoding. Error texts have the forms
// "i/o error: ...", "invalid Zip archive: ...", "unsupported Zip archive: ..." and
// "compression method not supported: ...".
//
// Offsets inside the archive count from its start, which lies where the end record says it does:
// bytes before the archive (a stub) shift every offset by the same amount, found once from the
// end record as other readers find it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quillmarsh::platform {

using ZipResult = Expected<void, std::string>;

struct ZipEntry {
    std::string name;  // decoded: UTF-8 (invalid sequences as U+FFFD) with flag bit 11, else CP437
    std::optional<std::string> enclosed_name;  // the safe relative form, parts joined by the separator
    bool is_folder = false;                    // the name ends with "/" or "\"
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t central_offset = 0;  // of its central header in the file
    std::uint64_t header_offset = 0;   // of the local header in the file, stub included
    std::uint64_t data_offset = 0;     // of the compressed data in the file
};

class ZipArchive {
public:
    // Opens an archive from a file by its central directory, which is read whole here so that a
    // damaged one fails before anything is unpacked.
    static Expected<ZipArchive, std::string> open(const std::string& path);
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    std::uint64_t entry_count() const;
    // Where the archive starts in the file: the length of the bytes before it.
    std::uint64_t start() const;
    // The entry at `index` (fastest in rising order), its local header checked against the
    // central one. An encrypted entry is refused. Not for several threads at once.
    Expected<ZipEntry, std::string> entry(std::uint64_t index);
    // Streams the uncompressed data of `entry` into `sink` in pieces of at most 1 MiB. Fails on
    // more data than declared and, at the end, on a CRC-32 mismatch or less data than declared; a
    // sink error is passed on. Several threads may read different entries at once.
    ZipResult read_data(const ZipEntry& entry, const std::function<ZipResult(std::string_view)>& sink) const;

private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Entry name bytes decoded by the rule above.
std::string decode_zip_name(std::string_view bytes, bool utf8_flag);

// The safe relative form of a decoded name, parts joined with `separator`; none for a name that
// would leave its folder or holds a part that is not a valid Windows file name.
std::optional<std::string> safe_relative_form(std::string_view name, char separator);

}  // namespace quillmarsh::platform
