/*
 * Builds zip archives in memory, including ones whose headers disagree with their contents.
 * make_zip appends each entry's local header and payload to the output while collecting the
 * matching central records in a second string, then adds that directory and the end records.
 * Offsets are simply the output's length at the moment a part begins, so the order of the appends
 * matters. The put helpers write every number, and zlib makes the compressed payloads.
 */
#include "support/zip_writer.hpp"

#include <zlib.h>

namespace quillmarsh::test {

namespace {

// Low byte first, as zip requires: 0x1234 becomes 34 12. Higher bits are dropped, which put32
// relies on when it splits its value.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::string deflate_with(const std::string& data, int flush_mode, bool finish) {
    z_stream s{};
    // Negative window bits give a bare deflate stream without zlib header or checksum, the form
    // zip entries hold.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // One deflate call must take all the input, so the buffer holds the worst case, with spare
    // room for the flush marker.
    std::string out(deflateBound(&s, data.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, finish ? Z_FINISH : flush_mode);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

}  // namespace

std::string deflate_raw(const std::string& data) { return deflate_with(data, Z_FINISH, true); }

std::string deflated_zeros(unsigned count) {
    // A sync-flushed piece ends on a byte boundary without a final block, and its matches only
    // reach back over zeros, so copies of it in a row inflate to that many pieces of zeros.
    std::string piece = deflate_with(std::string(64u << 20, '\0'), Z_SYNC_FLUSH, false);
    std::string out;
    out.reserve(piece.size() * count + 2);
    for (unsigned i = 0; i < count; ++i) out += piece;
    // The length is passed because the second byte is zero and would otherwise end the text.
    out += std::string("\x03\x00", 2);  // an empty final block
    return out;
}

std::string make_zip(const std::vector<ZipFixtureEntry>& entries, Zip64 mode) {
    // Sizes moves only the entry sizes to 64-bit fields, EndRecords only the closing records, and
    // Everything both, plus the entry offsets.
    const bool zip64 = mode == Zip64::Everything || mode == Zip64::Sizes;
    const bool zip64_offset = mode == Zip64::Everything;
    const bool zip64_end = mode == Zip64::Everything || mode == Zip64::EndRecords;
    std::string out;
    std::string central;
    for (const auto& e : entries) {
        // Raw data is stored as given, while the checksum and size below still describe the
        // entry's data unless they are overridden too.
        std::string payload = e.raw_data ? *e.raw_data : e.deflate ? deflate_raw(e.data) : e.data;
        std::uint16_t method = e.method ? *e.method : e.deflate ? 8 : 0;
        // The encrypted flag only sets the bit; the payload is not encrypted.
        std::uint16_t flags = static_cast<std::uint16_t>((e.utf8_flag ? 0x800 : 0) | (e.encrypted ? 1 : 0));
        std::uint32_t crc = e.crc ? *e.crc
                                  : static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0),
                                                                       reinterpret_cast<const Bytef*>(e.data.data()),
                                                                       e.data.size()));
        std::uint64_t size = e.declared_size ? *e.declared_size : e.data.size();
        // Taken before the local header is appended, since the central record must point at that
        // header.
        std::uint64_t offset = out.size();

        std::string local_extra;
        if (zip64) {
            put16(local_extra, 1);
            // Two 8-byte values. The uncompressed size comes first here, the reverse of the
            // header's 32-bit fields.
            put16(local_extra, 16);
            put64(local_extra, size);
            put64(local_extra, payload.size());
        }
        put32(out, 0x04034b50);
        put16(out, zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, method);
        put32(out, 0);  // time and date
        put32(out, crc);
        // All ones sends the reader to the extra field. The payload's real length is used even
        // when the declared size is overridden.
        put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(payload.size()));
        put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(local_extra.size()));
        out += e.name;
        out += local_extra;
        out += payload;

        std::string central_extra;
        if (zip64) {
            put16(central_extra, 1);
            // The offset adds a third 8-byte value, present only when the 32-bit offset below is
            // all ones.
            put16(central_extra, zip64_offset ? 24 : 16);
            put64(central_extra, size);
            put64(central_extra, payload.size());
            if (zip64_offset) put64(central_extra, offset);
        }
        put32(central, 0x02014b50);
        put16(central, zip64 ? 45 : 20);
        put16(central, zip64 ? 45 : 20);
        put16(central, flags);
        put16(central, method);
        put32(central, 0);
        put32(central, crc);
        put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(payload.size()));
        put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(central_extra.size()));
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, zip64_offset ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
        central += e.name;
        central += central_extra;
    }
    std::uint64_t central_offset = out.size();
    out += central;
    std::uint64_t count = entries.size();
    if (zip64_end) {
        std::uint64_t record_offset = out.size();
        put32(out, 0x06064b50);
        // Counts the bytes after this field: 2+2+4+4 and four 8-byte values make 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, central.size());
        put64(out, central_offset);
        // The locator, which leads a reader from the end record back to the 64-bit record, so it
        // stands between the two.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record_offset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // All ones in these fields refers the reader to the 64-bit record. With no entries and no such
    // record, the archive is just these 22 bytes.
    put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(count));
    put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(count));
    put32(out, zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
    put32(out, zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(central_offset));
    put16(out, 0);
    return out;
}

}  // namespace quillmarsh::test
