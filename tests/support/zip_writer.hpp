#pragma once
// Small zip archives made in the tests, with every field a test may want to get wrong.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::test {

struct ZipFixtureEntry {
    std::string name{};  // raw name bytes
    std::string data{};  // uncompressed content
    bool deflate = false;
    bool utf8_flag = false;                    // general-purpose bit 11
    bool encrypted = false;                    // general-purpose bit 0 (the data stays plain)
    std::optional<std::uint32_t> crc{};          // stored instead of the real CRC-32
    std::optional<std::uint64_t> declared_size{};  // stored instead of the real uncompressed size
    std::optional<std::string> raw_data{};       // stored instead of the compressed data (method 8)
    std::optional<std::uint16_t> method{};       // stored instead of 0 or 8
};

enum class Zip64 {
    No,
    EndRecords,  // the ZIP64 end records, as writers make them for more than 65,535 entries
    Everything,  // also every size and offset in ZIP64 fields
    Sizes,       // only the sizes in ZIP64 fields, the offsets and end record plain: how writers store
                 // an entry over 4 GiB in a smaller archive
};

// The archive's bytes.
std::string make_zip(const std::vector<ZipFixtureEntry>& entries, Zip64 zip64 = Zip64::No);

// Raw deflate data of `data`.
std::string deflate_raw(const std::string& data);

// Raw deflate data of `count` times 64 MiB of zero bytes, made without deflating all of it.
std::string deflated_zeros(unsigned count);

}  // namespace quillmarsh::test
