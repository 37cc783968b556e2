// Unpacking packages made in the test, and the zip reader's names, checks and ZIP64 support.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zlib.h>

#include "install/package_unpack.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/zip.hpp"
#include "support/test_support.hpp"
#include "support/zip_writer.hpp"

namespace quillmarsh {
namespace {

using platform::join_path;
using test::make_zip;
using test::ZipFixtureEntry;

// The platform's form of a relative path written with "/".
std::string native(std::string path) {
    // Where the separator is "/" already, the path comes back as it was.
    for (char& c : path) {
        if (c == '/') c = platform::path_separator();
    }
    return path;
}

// The constructor does the whole run: it writes an archive of the given entries, unpacks it into
// `staging` and keeps the result in `error`, where nullopt means success. Tests then look at what
// is on disk. `dir` must stay declared before `staging`, whose initializer uses it.
struct Unpacked {
    test::TempDir dir;
    std::string staging = dir.file("app.new");
    std::optional<std::string> error;

    explicit Unpacked(const std::vector<ZipFixtureEntry>& entries, test::Zip64 zip64 = test::Zip64::No) {
        std::string package = dir.file("p.zip.part");
        test::write_text(package, make_zip(entries, zip64));
        error = unpack_package(package, staging);
    }
    // Takes the path with "/" on every host, so expectations are written once for all platforms.
    std::string read(const std::string& relative) const { return test::read_text(join_path(staging, native(relative))); }
    bool exists(const std::string& relative) const { return platform::path_exists(join_path(staging, native(relative))); }
};

TEST(UnpackPackage, WritesFilesAndFoldersInIndexOrder) {
    // Names that stay inside the folder are reduced to a relative path and not refused: leading
    // separators, a drive such as "C:\" and a share such as "\\server\share\" are dropped, and
    // "a\..\" cancels out.
    Unpacked u({{.name = "morvia-app.exe", .data = "MZ program"},
                {.name = "data/", .data = ""},
                {.name = "empty/", .data = ""},
                {.name = "lib/deep/x.bin", .data = std::string(300000, 'x'), .deflate = true},
                {.name = "/tool.dll", .data = "tool"},
                {.name = "a\\..\\b.txt", .data = "b"},
                {.name = "C:\\bin\\c.dll", .data = "c"},
                {.name = "\\\\server\\share\\d.txt", .data = "d"},
                {.name = "./e.txt", .data = "first"},
                {.name = "e.txt", .data = "second", .deflate = true}});
    ASSERT_EQ(u.error, std::nullopt);
    EXPECT_EQ(u.read("morvia-app.exe"), "MZ program");
    EXPECT_TRUE(platform::is_directory(join_path(u.staging, "data")));
    EXPECT_TRUE(platform::is_directory(join_path(u.staging, "empty")));
    EXPECT_EQ(u.read("lib/deep/x.bin"), std::string(300000, 'x'));
    EXPECT_EQ(u.read("tool.dll"), "tool");
    EXPECT_EQ(u.read("b.txt"), "b");
    // The ".." is resolved in the name before anything is created, so the folder "a" never comes
    // into being.
    EXPECT_FALSE(u.exists("a"));
    EXPECT_EQ(u.read("bin/c.dll"), "c");
    EXPECT_EQ(u.read("d.txt"), "d");
    EXPECT_EQ(u.read("e.txt"), "second");  // a later entry overwrites an earlier one
}

TEST(UnpackPackage, PathsLongerThanTheOldWindowsLimitAreWrittenAndDeleted) {
    // No part is longer than the 255 units a single name may have, but the relative path alone is
    // 200 + 1 + 200 + 1 + 255 = 657 characters.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(255, 'f');
    // The second entry is a folder of 120 + 1 + 150 = 271 characters, so creating folders is tried
    // beyond the limit as well as creating files.
    Unpacked u({{.name = deep, .data = "deep"}, {.name = std::string(120, 'g') + "/" + std::string(150, 'h') + "/", .data = ""}});
    // gtest builds the message only when the assertion fails, so the empty optional is not read on
    // success.
    ASSERT_EQ(u.error, std::nullopt) << *u.error;
    EXPECT_EQ(u.read(deep), "deep");
    EXPECT_TRUE(u.exists(std::string(120, 'g') + "/" + std::string(150, 'h')));
    // Deleting needs long paths as much as writing does; otherwise a staging folder could be
    // filled but never removed.
    ASSERT_TRUE(platform::remove_tree(u.staging).has_value());
    EXPECT_FALSE(platform::path_exists(u.staging));
}

TEST(UnpackPackage, EmptyArchiveGivesEmptyStagingFolderAndRunsTwiceAlike) {
    test::TempDir dir;
    std::string package = dir.file("p.zip.part");
    std::string staging = dir.file("v.new");
    // What a failed run left in the staging folder must not end up in the next install, so
    // unpacking starts by emptying it.
    test::write_text(join_path(staging, "left-over.txt"), "from a failed run");
    test::write_text(package, make_zip({}));
    EXPECT_EQ(unpack_package(package, staging), std::nullopt);
    EXPECT_TRUE(platform::is_directory(staging));
    // An archive without entries is no error, but it still has to make the folder.
    EXPECT_TRUE(platform::list_directory(staging)->empty());

    test::write_text(package, make_zip({{.name = "a.txt", .data = "a"}}));
    EXPECT_EQ(unpack_package(package, staging), std::nullopt);
    // The second run meets its own output and must give the same listing, not fail on existing
    // files.
    EXPECT_EQ(unpack_package(package, staging), std::nullopt);
    EXPECT_EQ(*platform::list_directory(staging), std::vector<std::string>{"a.txt"});
}

TEST(UnpackPackage, NamesThatLeaveTheFolderOrAreNotWindowsNamesFailTheRun) {
    // One unit more than a single name may have.
    const std::string part_256(256, 'n');
    // The name is a std::string and not a char pointer because the last case holds a NUL byte, and
    // a pointer would end there. Its length of 8 is given for the same reason.
    const struct {
        std::string name;
    } cases[] = {{"../evil.txt"},    {"..\\evil.txt"}, {"a/../../evil.txt"}, {"NUL"},      {"aux"},
                 {"Aux.txt"},        {"com1.log"},     {"LPT9"},             {"sub/a:b"},  {"a:b"},  {"ab:c"},      {"dir./x"},
                 {"trailing "},      {"trailing."},    {"q?.txt"},           {"star*"},    {"pipe|"},
                 {"quote\".txt"},    {"lt<"},          {"ctl\x01"},          {"del\x7f"},  {part_256},
                 {std::string("nul\0byte", 8)}};
    for (const auto& c : cases) {
        // The good entry comes first, so each case also shows that a refused name stops the run
        // without undoing what came before it.
        Unpacked u(std::vector<ZipFixtureEntry>{{.name = "first.txt", .data = "kept"}, {.name = c.name, .data = "x"}});
        ASSERT_TRUE(u.error.has_value()) << c.name;
        // rfind with position 0 is a test of the beginning; the name that follows is compared in
        // full only for the plain case below.
        EXPECT_EQ(u.error->rfind("the package has a file name that leads out of its folder: ", 0), 0u) << *u.error;
        EXPECT_EQ(u.read("first.txt"), "kept") << c.name;  // what came before stays
    }
    Unpacked evil(std::vector<ZipFixtureEntry>{{.name = "../evil.txt", .data = "x"}});
    EXPECT_EQ(evil.error, "the package has a file name that leads out of its folder: ../evil.txt");
    // The staging folder is "app.new" inside dir, so "../evil.txt" would have been written right
    // beside it.
    EXPECT_FALSE(platform::path_exists(evil.dir.file("evil.txt")));
}

// nullopt means that the name is refused, while an empty form is accepted and names the staging
// folder itself, as "C:" does. Device names are refused in any case and before any extension, so
// "CON.tar.gz" fails, but "console" and "com0" are ordinary names.
TEST(ZipNames, SafeRelativeFormFollowsTheWindowsRules) {
    // The separator is passed in, so the expected forms are the same on every host.
    const char s = '/';
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    std::string units_255, units_256;
    // 127 emoji make 254 UTF-16 units. With the "a" added below that is 255 and still allowed;
    // with one more emoji it is 256 and refused. The accepted name is 509 bytes long in UTF-8, so
    // a limit counted in bytes would fail here.
    for (int i = 0; i < 127; ++i) units_255 += emoji;
    // Copied before the "a" is added, so this one holds 128 whole emoji.
    units_256 = units_255 + emoji;
    units_255 += "a";
    const struct {
        std::string name;
        std::optional<std::string> form;
    } cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a\\b.txt", "a/b.txt"},
        {"/abs/x", "abs/x"},
        {"C:\\bin\\tool.dll", "bin/tool.dll"},
        {"C:", ""},
        {"c:/x", "x"},
        {"a:b", std::nullopt},  // no drive: a colon inside a name
        {"c:rel.txt", std::nullopt},
        {"dir/a:b", std::nullopt},
        {"\\\\server\\share\\f.txt", "f.txt"},
        {"./a/./b", "a/b"},
        {"a/b/../c", "a/c"},
        {"data/", "data"},
        {"", ""},
        {"..", std::nullopt},
        {"a/../..", std::nullopt},
        {"/../x", std::nullopt},
        {"con", std::nullopt},
        {"CON.tar.gz", std::nullopt},
        {"sub/prn", std::nullopt},
        {"console", "console"},
        {"com0", "com0"},
        {"COM\xC2\xB9", std::nullopt},
        {"a b", "a b"},
        {" lead", " lead"},
        {"x ", std::nullopt},
        {"x.", std::nullopt},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'a'), std::nullopt},
        {units_255, units_255},
        {units_256, std::nullopt},
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::safe_relative_form(c.name, s), c.form) << c.name;
}

TEST(ZipNames, DecodingByTheLanguageFlag) {
    // Without the language flag the bytes are code page 437, where 0x81 is this letter; with the
    // flag they are UTF-8.
    EXPECT_EQ(platform::decode_zip_name("\x81", false), "\xC3\xBC");           // u with diaeresis
    // Three more bytes of the upper half: a capital C with cedilla, a sharp s and the no-break
    // space.
    EXPECT_EQ(platform::decode_zip_name("\x80\xE1\xFF", false), "\xC3\x87\xC3\x9F\xC2\xA0");
    EXPECT_EQ(platform::decode_zip_name("\xC3\xBC", true), "\xC3\xBC");
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, and its neighbours
    // are kept.
    EXPECT_EQ(platform::decode_zip_name("a\x81z", true), "a\xEF\xBF\xBDz");
    EXPECT_EQ(platform::decode_zip_name("\xE2\x82", true), "\xEF\xBF\xBD");     // a cut sequence: one mark
    // These bytes would encode a surrogate, which UTF-8 does not allow. No byte of them begins a
    // valid sequence, so each gets its own mark, unlike the cut sequence above.
    EXPECT_EQ(platform::decode_zip_name("\xED\xA0\x80", true), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

    // Both archives must give the same name on disk, one from a single code page byte and one from
    // flagged UTF-8.
    Unpacked cp437(std::vector<ZipFixtureEntry>{{.name = "gr\x81n.txt", .data = "g"}});
    ASSERT_EQ(cp437.error, std::nullopt);
    EXPECT_EQ(cp437.read("gr\xC3\xBCn.txt"), "g");
    Unpacked utf8(std::vector<ZipFixtureEntry>{{.name = "gr\xC3\xBCn.txt", .data = "u", .utf8_flag = true}});
    ASSERT_EQ(utf8.error, std::nullopt);
    EXPECT_EQ(utf8.read("gr\xC3\xBCn.txt"), "u");
}

TEST(UnpackPackage, DataChecksAndDamagedArchives) {
    const std::string data(100000, 'd');
    // The data itself inflates without error; only the CRC-32 in the headers is wrong. The entry
    // before it stays.
    Unpacked crc(std::vector<ZipFixtureEntry>{{.name = "ok.txt", .data = "ok"}, {.name = "bad.bin", .data = data, .deflate = true, .crc = 1234}});
    EXPECT_EQ(crc.error, "Invalid checksum");
    EXPECT_EQ(crc.read("ok.txt"), "ok");

    // Stored entries are copied without inflating, so their checksum needs a case of its own.
    Unpacked stored_crc(std::vector<ZipFixtureEntry>{{.name = "bad.bin", .data = "abc", .crc = 7}});
    EXPECT_EQ(stored_crc.error, "Invalid checksum");

    // 100000 bytes come out where 1000 are declared. The declared size is a limit and not a hint,
    // so a small entry cannot grow without bound on disk.
    Unpacked longer(std::vector<ZipFixtureEntry>{{.name = "long.bin", .data = data, .deflate = true, .declared_size = 1000}});
    EXPECT_EQ(longer.error, "File is larger than its declared uncompressed size");
    // The same limit for stored data: 6 bytes where 3 are declared.
    Unpacked stored_longer(std::vector<ZipFixtureEntry>{{.name = "long.bin", .data = "abcdef", .declared_size = 3}});
    EXPECT_EQ(stored_longer.error, "File is larger than its declared uncompressed size");

    // Encryption is found only when its entry's turn comes, so the two entries before it are
    // unpacked.
    Unpacked encrypted({{.name = "a.txt", .data = "a"},
                        {.name = "b.txt", .data = "b"},
                        {.name = "secret.txt", .data = "s", .encrypted = true}});
    EXPECT_EQ(encrypted.error, "unsupported Zip archive: Password required to decrypt file");
    EXPECT_EQ(encrypted.read("b.txt"), "b");

    Unpacked method(std::vector<ZipFixtureEntry>{{.name = "x.bz2", .data = "x", .method = 12}});
    EXPECT_EQ(method.error, "compression method not supported: 12");

    // In the first byte, 0xFF, the block type bits are both set, a value that deflate reserves, so
    // inflating fails at the first block.
    Unpacked garbage(std::vector<ZipFixtureEntry>{{.name = "g.bin", .data = "abc", .deflate = true, .raw_data = std::string("\xFF\xFF\xFF", 3)}});
    ASSERT_TRUE(garbage.error.has_value());
    EXPECT_EQ(garbage.error->rfind("invalid Zip archive: ", 0), 0u) << *garbage.error;

    test::TempDir dir;
    std::string staging = dir.file("v.new");
    std::string text = dir.file("text.part");
    test::write_text(text, "this is not a zip archive\n");
    auto not_zip = unpack_package(text, staging);
    ASSERT_TRUE(not_zip.has_value());
    EXPECT_EQ(not_zip->rfind("the package is not a ZIP file: invalid Zip archive: ", 0), 0u) << *not_zip;
    // The archive is opened before the staging folder is made, so a file that is no archive leaves
    // no folder behind.
    EXPECT_FALSE(platform::path_exists(staging));

    std::string whole = make_zip({{.name = "a.txt", .data = std::string(5000, 'a')}, {.name = "b.txt", .data = "b"}});
    std::string truncated = dir.file("cut.part");
    // The end record without a comment is 22 bytes long. Cutting 30 removes it and the last 8
    // bytes of the central directory, so no end record is left to find.
    test::write_text(truncated, whole.substr(0, whole.size() - 30));
    auto cut = unpack_package(truncated, staging);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->rfind("the package is not a ZIP file: ", 0), 0u) << *cut;

    // A damaged central header after a good one fails the open: nothing is unpacked.
    std::string damaged = whole;
    // The inner find gives the first central header; searching on from 4 bytes behind it gives the
    // second.
    std::size_t second = damaged.find("PK\x01\x02", damaged.find("PK\x01\x02") + 4);
    ASSERT_NE(second, std::string::npos);
    // Changes the last of the four signature bytes, so the header is no longer recognized.
    damaged[second + 3] = '\x07';
    std::string damaged_path = dir.file("damaged.part");
    test::write_text(damaged_path, damaged);
    (void)platform::remove_tree(staging);
    auto bad_directory = unpack_package(damaged_path, staging);
    ASSERT_TRUE(bad_directory.has_value());
    EXPECT_EQ(bad_directory->rfind("the package is not a ZIP file: invalid Zip archive: ", 0), 0u) << *bad_directory;
    // Every central header is read on opening, so even the good first entry was not written.
    EXPECT_FALSE(platform::path_exists(staging));

    // A damaged local header fails its entry before anything of it is made, a folder's too.
    for (const char* name : {"bad.bin", "dir/"}) {
        std::string zip = make_zip({{.name = "ok.txt", .data = "ok"}, {.name = name, .data = ""}});
        // The first local header lies at position 0, so a search from 4 finds the second.
        std::size_t second_local = zip.find("PK\x03\x04", 4);
        ASSERT_NE(second_local, std::string::npos);
        zip[second_local + 3] = '\x07';
        std::string path = dir.file("local.part");
        test::write_text(path, zip);
        // The central directory is intact here, so the open succeeds and the damage shows only
        // when this entry is reached. That is why "ok.txt" is there, unlike with the damaged
        // directory above.
        EXPECT_EQ(unpack_package(path, staging), "invalid Zip archive: Invalid local file header") << name;
        EXPECT_EQ(test::read_text(join_path(staging, "ok.txt")), "ok");
        // Neither an empty "bad.bin" nor the folder "dir" may appear.
        EXPECT_EQ(*platform::list_directory(staging), std::vector<std::string>{"ok.txt"}) << name;
    }

    // A file that does not exist is error 2 on Linux and on Windows alike, so the number can be
    // part of the check.
    auto missing = unpack_package(dir.file("missing.part"), staging);
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find("(os error 2)"), std::string::npos) << *missing;
}

TEST(UnpackPackage, Zip64Archives) {
    // The ZIP64 forms are used here for tiny entries that do not need them, so the 64-bit fields
    // are read without gigabytes of data.
    Unpacked u({{.name = "morvia-app.exe", .data = "exe"}, {.name = "d/x.bin", .data = std::string(70000, 'z'), .deflate = true}},
               test::Zip64::Everything);
    ASSERT_EQ(u.error, std::nullopt);
    EXPECT_EQ(u.read("morvia-app.exe"), "exe");
    EXPECT_EQ(u.read("d/x.bin"), std::string(70000, 'z'));
}

// Little-endian fields patched into an archive made by make_zip; bytes past the eighth are 0.
void patch(std::string& zip, std::size_t at, std::uint64_t value, int bytes) {
    // Shifting a 64-bit value by 64 or more is undefined, hence the bound at the eighth byte. The
    // one longer patch writes 12 zero bytes over the CRC-32 and both sizes. The bytes are
    // overwritten in place, so at + bytes must not pass the end of the archive.
    for (int i = 0; i < bytes; ++i) zip[at + i] = static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
}

// Like Unpacked, but for bytes that were changed after make_zip. Each call overwrites the same
// package file, so one folder serves many cases.
std::optional<std::string> unpack_bytes(const test::TempDir& dir, const std::string& bytes, const std::string& staging) {
    std::string package = dir.file("layout.zip.part");
    test::write_text(package, bytes);
    return unpack_package(package, staging);
}

std::uint32_t crc_of(const std::string& bytes) {
    // crc32 with a null pointer returns zlib's starting value. crc32_z takes the length as a
    // size_t, where crc32 takes only an unsigned int.
    return static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// `data` and four bytes more that give it the CRC-32 `target`: the CRC-32 of the last four bytes
// is affine in their 32 bits, so one linear system over GF(2) solves it.
std::string forge_crc(const std::string& data, std::uint32_t target) {
    // Appends x to the data, low byte first. The order does not matter for the solution as long as
    // every use goes through this one function.
    auto with = [&](std::uint32_t x) {
        std::string out = data;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((x >> (8 * i)) & 0xFF);
        return out;
    };
    // The CRC-32 for x = 0 is the constant part. Once it is removed by XOR, the effects of single
    // bits simply add up by XOR.
    const std::uint32_t base = crc_of(with(0));
    // Rows: the effect of each bit of x, with the bit itself alongside to read the solution.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
    // 32 rows, one for each bit of x: first how the CRC-32 changes when that bit is set, second
    // the bit.
    for (int bit = 0; bit < 32; ++bit) rows.push_back({crc_of(with(1u << bit)) ^ base, 1u << bit});
    // `want` is the change still to be produced and x collects the bits that produce it.
    std::uint32_t want = target ^ base, x = 0;
    for (int bit = 31; bit >= 0; --bit) {
        // Takes any row that can change this bit of the CRC-32. One is found for every bit,
        // because for fixed data before them the last four bytes map one to one onto the CRC-32.
        auto pivot = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return (r.first >> bit) & 1; });
        if (pivot == rows.end()) continue;
        auto p = *pivot;
        // The pivot leaves the list and its bit is cleared from the other rows, so no later step
        // can disturb a bit already settled.
        rows.erase(pivot);
        for (auto& r : rows) {
            if ((r.first >> bit) & 1) r = {r.first ^ p.first, r.second ^ p.second};
        }
        // If the bit is still wanted, the pivot row is applied: its effect leaves `want` and its
        // share of x joins the solution.
        if ((want >> bit) & 1) {
            want ^= p.first;
            x ^= p.second;
        }
    }
    // Every bit of `want` is 0 by now, so crc_of(with(x)) equals the target.
    return with(x);
}

// Each layout is read as Python's zipfile and bsdtar read it: which bytes an entry holds, or that
// the archive is damaged.
TEST(ZipReader, ArchiveLayoutsAreReadAsTheStandardReadersReadThem) {
    // 18 bytes, a length the decoy below has to match.
    const std::string program = "real program bytes";
    const std::string text(20000, 't');
    const std::vector<ZipFixtureEntry> entries = {{.name = "app.exe", .data = program},
                                                  {.name = "lib/data.txt", .data = text, .deflate = true}};
    // 1000 bytes in all. Offsets inside the archive do not count them, so every offset is 1000 too
    // small when taken from the start of the file.
    const std::string stub = "MZ" + std::string(998, '\x90');  // a self-extractor's head
    // Bytes before the archive hold a stale central directory right where the archive's own
    // offset points when the stub is not counted; it names a decoy entry of the same size whose
    // CRC-32 was forged to match the real entry's. ZIP64 sizes, so that no reader can take the
    // sizes without reading the central header.
    const std::string real = make_zip({{.name = "app.exe", .data = program}}, test::Zip64::Sizes);
    // "fake program x" has 14 bytes and forge_crc adds 4, which makes the same 18 as the real
    // program. Size and CRC-32 then agree, and only the contents tell the two apart.
    std::string decoy = make_zip({{.name = "app.exe", .data = forge_crc("fake program x", crc_of(program))}}, test::Zip64::Sizes);
    // The 22 bytes are an end record without a comment. Without it the decoy is only a local
    // header, data and a central directory in front of the real archive.
    decoy.resize(decoy.size() - 22);  // its end record goes
    // Checks the premise of the decoy case. The end record closes with the 4-byte offset of the
    // central directory and the 2-byte comment length, so the bytes at size - 6 and size - 5 are
    // the low half of that offset. It must be exactly where the decoy's directory lies.
    ASSERT_EQ(decoy.find("PK\x01\x02"), static_cast<std::size_t>(
                                            static_cast<unsigned char>(real[real.size() - 6]) |
                                            (static_cast<unsigned char>(real[real.size() - 5]) << 8)));

    // Local header fields of the first entry, with the value that contradicts the central one.
    auto local = [&](std::size_t at, std::uint64_t value, int bytes, std::uint16_t flags = 0) {
        // The first local header starts at byte 0, so `at` is also the offset within the header: 6
        // for the flags, 8 for the method, 14 for the CRC-32, 18 and 22 for the sizes and 30 for
        // the name.
        std::string zip = make_zip(entries);
        patch(zip, at, value, bytes);
        // Bit 3, the value 8, announces a data descriptor after the data. Zeros are then allowed
        // in the local CRC-32 and sizes, but other values must still agree with the central
        // directory.
        if (flags) patch(zip, 6, flags, 2);
        return zip;
    };
    const std::string differs = "invalid Zip archive: the local header differs from the central directory ";
    // The last entry's data holds an end record (of an empty archive) within the last 64 KiB;
    // the real one after it, with a comment or without.
    std::vector<ZipFixtureEntry> with_fake_end = entries;
    // The signature and 18 zero bytes form a complete 22-byte end record. Its comment length is 0
    // although more bytes follow, so unlike the real one it does not reach the end of the file.
    with_fake_end.push_back(
        {.name = "notes.bin", .data = test::cat({"x", std::string_view("PK\x05\x06", 4), std::string(18, '\0'), "y"})});
    const std::string fake_end = make_zip(with_fake_end);
    const std::string comment = "release notes";
    std::string fake_end_commented = fake_end;
    // The last two bytes of the end record hold the comment length. It is set to 13 before the 13
    // characters are appended, while the record is still at the very end.
    patch(fake_end_commented, fake_end_commented.size() - 2, comment.size(), 2);
    fake_end_commented += comment;
    // The first central header's ZIP64 field cut to one value, though both sizes hold the marker
    // (its size lies after the 46 bytes of the header, the name "app.exe" and the field's id); the
    // bytes of the second value read as two empty fields.
    std::string short_zip64 = make_zip(entries, test::Zip64::Sizes);
    // The field held two 8-byte values, so its length drops from 16 to 8 while the bytes
    // themselves stay.
    patch(short_zip64, short_zip64.find("PK\x01\x02") + 46 + 7 + 2, 8, 2);
    // Where `error` is nullopt the archive must open and give the real contents; otherwise the
    // text must match in full.
    const struct {
        const char* layout;
        std::string bytes;
        std::optional<std::string> error;
    } cases[] = {
        {"plain", make_zip(entries), std::nullopt},
        {"stub", stub + make_zip(entries), std::nullopt},
        {"stub before ZIP64 end records", stub + make_zip(entries, test::Zip64::EndRecords), std::nullopt},
        {"stub before ZIP64 everything", stub + make_zip(entries, test::Zip64::Everything), std::nullopt},
        {"ZIP64 sizes, 32-bit offsets", make_zip(entries, test::Zip64::Sizes), std::nullopt},
        {"stub before ZIP64 sizes", stub + make_zip(entries, test::Zip64::Sizes), std::nullopt},
        {"stale central directory and decoy in the stub", decoy + real, std::nullopt},
        {"local CRC-32 differs", local(14, 0x12345678, 4), differs + "(CRC-32)"},
        {"local compressed size differs", local(18, 5, 4), differs + "(sizes)"},
        {"local uncompressed size differs", local(22, 5, 4), differs + "(sizes)"},
        {"local method differs", local(8, 8, 2), differs + "(method)"},
        {"local name differs", local(30, 'b', 1), differs + "(name)"},
        {"local header encrypted", local(6, 1, 2), differs + "(encryption)"},
        {"local CRC-32 differs with a data descriptor", local(14, 0x12345678, 4, 8), differs + "(CRC-32)"},
        {"data descriptor, zeros in the local header", local(14, 0, 12, 8), std::nullopt},
        {"data descriptor, local sizes differ", local(18, 5, 4, 8), differs + "(sizes)"},
        {"local UTF-8 flag differs", local(6, 0x800, 2), differs + "(name)"},
        {"local name differs in ASCII case only", local(30, 'A', 1), differs + "(name)"},
        {"an end record in the last entry's data", fake_end, std::nullopt},
        {"an end record in the last entry's data, a comment after the real one", fake_end_commented, std::nullopt},
        {"ZIP64 field shorter than its values", short_zip64, "invalid Zip archive: damaged ZIP64 fields"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const std::string staging = dir.file("v.new");
        // All cases share one staging folder. Files of an earlier case cannot satisfy a later one,
        // because unpack_package empties the folder first.
        EXPECT_EQ(unpack_bytes(dir, c.bytes, staging), c.error) << c.layout;
        if (c.error) continue;
        // For the decoy this is the check that counts: its size and CRC-32 would pass, and only
        // the text shows which entry was read.
        EXPECT_EQ(test::read_text(join_path(staging, "app.exe")), program) << c.layout;
        // The layout with the decoy holds "app.exe" alone, so the second file is checked only
        // where its name occurs in the bytes.
        if (c.bytes.find("lib/data.txt") != std::string::npos) {
            // EXPECT_TRUE on a comparison and not EXPECT_EQ, so that a failure does not print
            // 20000 characters twice.
            EXPECT_TRUE(test::read_text(join_path(staging, native("lib/data.txt"))) == text) << c.layout;
        }
    }
}

TEST(ZipReader, IoFailuresGiveTheSystemsText) {
    test::TempDir dir;
    // A folder opens on neither target as a readable file.
    auto archive = platform::ZipArchive::open(dir.file(""));
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().rfind("i/o error: ", 0), 0u) << archive.error();
    // The number for opening a folder differs between the targets, so only the marker is checked,
    // unlike for the missing file below.
    EXPECT_NE(archive.error().find("(os error "), std::string::npos) << archive.error();
    auto missing = platform::ZipArchive::open(dir.file("missing.zip"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().rfind("i/o error: ", 0), 0u) << missing.error();
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(UnpackPackage, NamesEndingInEitherSeparatorAreFolders) {
    // Either separator at the end makes an entry a folder, also on hosts where a backslash is an
    // ordinary character in a file name.
    Unpacked u({{.name = "tools\\", .data = ""}, {.name = "lib\\sub\\", .data = ""}, {.name = "data/", .data = ""}});
    ASSERT_EQ(u.error, std::nullopt);
    for (const char* folder : {"tools", "lib/sub", "data"}) {
        EXPECT_TRUE(platform::is_directory(join_path(u.staging, native(folder)))) << folder;
    }
    auto names = platform::list_directory(u.staging);
    ASSERT_TRUE(names.has_value());
    // The order of a directory listing is up to the file system. The listing is not recursive, so
    // "lib/sub" shows only as "lib".
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"data", "lib", "tools"}));
}

TEST(UnpackPackage, PackageAtAPathOfMoreThan260Characters) {
    test::TempDir dir;
    std::string folder = dir.file(std::string(120, 'p'));
    // The three parts alone come to 120 + 1 + 120 + 1 + 40 = 282 characters, each part within the
    // limit of a single name.
    folder = join_path(join_path(folder, std::string(120, 'q')), std::string(40, 'r'));
    ASSERT_TRUE(platform::create_directories(folder).has_value());
    const std::string package = join_path(folder, "morvia-1.0.zip.part");
    // Guards the premise: with shorter names above, the test would pass without trying a long
    // path.
    ASSERT_GE(package.size(), 260u);
    {
        // The inner block ends the writer's life before the package is opened for reading. close()
        // is checked as well, since a write error may surface only there.
        auto writer = platform::FileWriter::create(package);
        ASSERT_TRUE(writer.has_value()) << writer.error().text();
        ASSERT_TRUE(writer->write_all(make_zip({{.name = "morvia-app.exe", .data = "MZ"}})).has_value());
        ASSERT_TRUE(writer->close().has_value());
    }
    const std::string staging = dir.file("v.new");
    EXPECT_EQ(unpack_package(package, staging), std::nullopt);
    EXPECT_EQ(test::read_text(join_path(staging, "morvia-app.exe")), "MZ");
}

// Entries are copied on several threads, yet the run ends as one in archive order would: the
// first failing entry is reported, files of later entries are gone, and a later entry of the same
// path wins over an earlier, larger one.
// An entry whose CRC-32 fails only once its 32 MiB are inflated and written, long after the
// entries behind it are made.
ZipFixtureEntry slow_bad_crc() {
    // 32 << 20 is 33554432 bytes, all zero, which deflate packs into a small archive. The wrong
    // CRC-32 can be noticed only after the last of them.
    return {.name = "zeros.bin", .data = std::string(32 << 20, '\0'), .deflate = true, .crc = 1};
}

// Every file and folder under `folder`, as relative paths with "/" (folders end with it), sorted.
std::vector<std::string> tree(const std::string& folder, const std::string& prefix = "") {
    std::vector<std::string> out;
    auto names = platform::list_directory(folder);
    // An unreadable folder becomes an entry of its own, so the comparison fails with the reason
    // and does not mistake it for an empty one.
    if (!names) return {"(unreadable: " + names.error().text() + ")"};
    for (const auto& name : *names) {
        const std::string path = join_path(folder, name);
        if (!platform::is_directory(path)) {
            out.push_back(prefix + name);
            continue;
        }
        out.push_back(prefix + name + "/");
        // The prefix grows with each level, as in "keep/" and then "keep/sub/", so inner names
        // come back already relative to the top folder.
        for (auto& inner : tree(path, prefix + name + "/")) out.push_back(std::move(inner));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UnpackPackage, ParallelCopiesEndAsARunInArchiveOrder) {
    // 6 MiB take longer to copy than the few bytes of the entries behind them, so those may well
    // be finished first.
    const std::string big(6 << 20, 'b');
    const ZipFixtureEntry large{.name = "large.bin", .data = big, .deflate = true};
    const ZipFixtureEntry bad_crc{.name = "bad.bin", .data = "bad", .crc = 7};
    const ZipFixtureEntry bad_name{.name = "../out.txt", .data = "x"};
    const std::string leads_out = "the package has a file name that leads out of its folder: ../out.txt";
#ifdef _WIN32
    // Decides what the last case expects: whether "LARGE.bin" and "large.bin" end as one file or
    // two.
    const bool same_file_in_any_case = true;
#else
    const bool same_file_in_any_case = false;
#endif
    // `files` is the exact content of the staging folder afterwards, sorted. An entry whose data
    // fails leaves its own file there, such as "bad.bin", while an entry with a refused name
    // leaves nothing.
    const struct {
        const char* what;
        std::vector<ZipFixtureEntry> entries;
        std::optional<std::string> error;
        std::vector<std::string> files;
    } cases[] = {
        {"a data failure before a name failure",
         {large, bad_crc, {.name = "after.txt", .data = "a"}, bad_name},
         "Invalid checksum",
         {"bad.bin", "large.bin"}},
        {"a name failure before a data failure",
         {large, bad_name, bad_crc},
         leads_out,
         {"large.bin"}},
        // The later failure is met first in time; the earlier one is reported all the same.
        {"a quick name failure behind a slow data failure", {slow_bad_crc(), bad_name}, "Invalid checksum",
         {"zeros.bin"}},
        {"a quick data failure behind a slow one",
         {slow_bad_crc(), {.name = "long.bin", .data = "abcdef", .declared_size = 3}},
         "Invalid checksum",
         {"zeros.bin"}},
        {"a slow failing entry before quick good ones",
         {{.name = "large.bin", .data = big, .deflate = true, .crc = 1}, {.name = "a.txt", .data = "a"},
          {.name = "b.txt", .data = "b"}, {.name = "c.txt", .data = "c"}},
         "Invalid checksum",
         {"large.bin"}},
        // On Windows the names differing in case are one file as well.
        {"the same path twice", {large, {.name = "LARGE.bin", .data = "x"}, {.name = "large.bin", .data = "last"}},
         std::nullopt, same_file_in_any_case ? std::vector<std::string>{"large.bin"}
                                             : std::vector<std::string>{"LARGE.bin", "large.bin"}},
    };
    for (const auto& c : cases) {
        Unpacked u(c.entries);
        EXPECT_EQ(u.error, c.error) << c.what;
        auto names = platform::list_directory(u.staging);
        ASSERT_TRUE(names.has_value());
        // Files are created by several threads, so the listing has no dependable order.
        std::sort(names->begin(), names->end());
        EXPECT_EQ(*names, c.files) << c.what;
        if (!c.error) {
            // Only the case with the same path twice succeeds. The small last entry must win, even
            // if the 6 MiB of the first are still being written when its own copy is ready.
            EXPECT_EQ(u.read("large.bin"), "last") << c.what;
        }
    }
}

// What later entries made while an earlier one was still being copied goes when that one fails:
// their files and folders, and nothing that an entry before the failing one made, even where a
// later entry names the same folder or file.
TEST(UnpackPackage, NothingOfTheEntriesAfterAFailingOneStays) {
    // The entries behind the slow one try each way of leaving something: a folder, a file in a new
    // folder, a file in a folder that was there, a new folder below such a folder, and an
    // overwritten file.
    Unpacked u({{.name = "keep/a.txt", .data = "a"},
                {.name = "keep/sub/", .data = ""},
                slow_bad_crc(),
                {.name = "later/", .data = ""},
                {.name = "sub/x.txt", .data = "x"},
                {.name = "keep/b.txt", .data = "b"},
                {.name = "keep/sub/deeper/c.txt", .data = "c"},
                {.name = "keep/a.txt", .data = "overwritten"}});
    EXPECT_EQ(u.error, "Invalid checksum");
    // "keep/" and "keep/sub/" were made by earlier entries and stay, but "keep/b.txt" and
    // "keep/sub/deeper/" go. "zeros.bin" is the failing entry's own file and stays.
    EXPECT_EQ(tree(u.staging), (std::vector<std::string>{"keep/", "keep/a.txt", "keep/sub/", "zeros.bin"}));
    // The last entry names the same file, but its text must not show once an entry before it has
    // failed.
    EXPECT_EQ(u.read("keep/a.txt"), "a");
}

TEST(ZipReader, MoreThan65535Entries) {
    std::vector<ZipFixtureEntry> entries;
    // A plain end record counts entries in 16 bits, at most 65535, so 70000 need the ZIP64 end
    // records. Each entry holds its own index as text, which makes a mixed-up one visible.
    for (int i = 0; i < 70000; ++i) entries.push_back({.name = test::cat({"f", std::to_string(i)}), .data = std::to_string(i)});
    test::TempDir dir;
    test::write_text(dir.file("many.zip"), make_zip(entries, test::Zip64::EndRecords));
    auto archive = platform::ZipArchive::open(dir.file("many.zip"));
    ASSERT_TRUE(archive.has_value()) << archive.error();
    ASSERT_EQ(archive->entry_count(), 70000u);
    // Both ends and both sides of the 16-bit limit: an index cut to 16 bits would turn 65536 into
    // 0 and return "f0".
    for (std::uint64_t i : {0ull, 65535ull, 65536ull, 69999ull}) {
        auto e = archive->entry(i);
        ASSERT_TRUE(e.has_value()) << e.error();
        EXPECT_EQ(e->name, test::cat({"f", std::to_string(i)}));
        std::string data;
        // read_data may hand over the data in several pieces, so they are appended. An empty
        // result from the callback tells it to go on.
        ASSERT_TRUE(archive->read_data(*e, [&](std::string_view b) -> platform::ZipResult {
            data.append(b);
            return {};
        }));
        EXPECT_EQ(data, std::to_string(i));
    }
}

TEST(ZipReader, EntryOver4GiBIsStreamedAndChecked) {
    const unsigned pieces = 65;  // 65 x 64 MiB = 4160 MiB
    // 65 << 26 is 4362076160, just above the 4294967296 that 32 bits can count, so a size cut to
    // 32 bits would be far too small.
    const std::uint64_t size = std::uint64_t{pieces} << 26;
    std::uint32_t crc = 0;
    {
        // The CRC-32 of that many zeros, by the same pieces.
        std::string zeros(64u << 20, '\0');
        auto c = crc32(0, nullptr, 0);
        // Each call continues from the CRC-32 so far, so one buffer of 64 MiB stands in for the
        // whole 4160 MiB.
        for (unsigned i = 0; i < pieces; ++i) c = crc32_z(c, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
        crc = static_cast<std::uint32_t>(c);
    }
    test::TempDir dir;
    // The entry gets its deflated bytes ready-made through raw_data, with method, size and CRC-32
    // set by hand, so the zeros never have to exist in memory as a whole.
    test::write_text(dir.file("big.zip"),
                     make_zip({{.name = "zeros.bin", .data = "", .crc = crc, .declared_size = size,
                                .raw_data = test::deflated_zeros(pieces), .method = 8}},
                              test::Zip64::Everything));
    auto archive = platform::ZipArchive::open(dir.file("big.zip"));
    ASSERT_TRUE(archive.has_value()) << archive.error();
    auto e = archive->entry(0);
    ASSERT_TRUE(e.has_value()) << e.error();
    EXPECT_EQ(e->uncompressed_size, size);
    // 64 bits wide, since the total does not fit into 32.
    std::uint64_t seen = 0;
    std::size_t largest_piece = 0;
    auto read = archive->read_data(*e, [&](std::string_view b) -> platform::ZipResult {
        seen += b.size();
        largest_piece = std::max(largest_piece, b.size());
        return {};
    });
    EXPECT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(seen, size);
    // The limit of 1 MiB on a piece is what keeps memory use independent of the size of the entry.
    EXPECT_LE(largest_piece, 1u << 20);  // streamed, never held whole
}

// A declared size of 2^64 - 1 leaves room for the one byte more that shows an entry too long:
// the data still comes in large pieces, and the entry then fails as shorter than declared.
TEST(ZipReader, LargestDeclaredSizeStillReadsInLargePieces) {
    const std::string text(300000, 't');
    test::TempDir dir;
    // The archive claims 2^64 - 1 bytes for 300000. Adding one to that size in 64 bits wraps to 0,
    // so a limit worked out that way would leave no room at all.
    test::write_text(dir.file("huge.zip"),
                     make_zip({{.name = "t.txt", .data = text, .deflate = true, .declared_size = ~std::uint64_t{0}}},
                              test::Zip64::Sizes));
    auto archive = platform::ZipArchive::open(dir.file("huge.zip"));
    ASSERT_TRUE(archive.has_value()) << archive.error();
    auto e = archive->entry(0);
    ASSERT_TRUE(e.has_value()) << e.error();
    // The marker value of the 32-bit fields must not be confused with this size: the full 64 bits
    // have to come through from the ZIP64 field.
    ASSERT_EQ(e->uncompressed_size, ~std::uint64_t{0});
    std::size_t pieces = 0, seen = 0;
    auto read = archive->read_data(*e, [&](std::string_view b) -> platform::ZipResult {
        ++pieces;
        seen += b.size();
        return {};
    });
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "invalid Zip archive: the data of an entry is shorter than its declared size");
    // Every byte is handed over before the entry fails, so a caller may rely on the data only
    // after read_data has returned success.
    EXPECT_EQ(seen, text.size());
    EXPECT_EQ(pieces, 1u);  // not a piece for each byte
}

}  // namespace
}  // namespace quillmarsh
