// Zip entry names: the decoding gives valid UTF-8, and the safe relative form holds only valid
// Windows file name parts, never "." or "..", and reads the same when taken again. The first input
// byte says whether the name is flagged as UTF-8.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/zip.hpp"
#include "text/unicode_text.hpp"

namespace {

using namespace quillmarsh;

// UTF-16 length of valid UTF-8: one unit per sequence, two for four-byte ones.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

bool is_device_stem(std::string part) {
    part = part.substr(0, part.find('.'));
    std::transform(part.begin(), part.end(), part.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    static const std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(devices.begin(), devices.end(), part) != devices.end()) return true;
    return part.size() == 4 && (part.starts_with("COM") || part.starts_with("LPT")) && part[3] >= '1' &&
           part[3] <= '9';
}

void check_part(std::string_view part) {
    fuzz::require(!part.empty(), "no empty part");
    fuzz::require(part != "." && part != "..", "no dot part");
    for (unsigned char c : part) {
        fuzz::require(c >= 0x20 && std::string_view("<>:\"|?*\\/").find(static_cast<char>(c)) == std::string_view::npos,
                      "no character Windows refuses in a file name");
    }
    fuzz::require(part.back() != '.' && part.back() != ' ', "no trailing dot or space");
    fuzz::require(utf16_units(part) <= 255, "at most 255 UTF-16 units");
    fuzz::require(!is_device_stem(std::string(part)), "no device name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool utf8_flag = data[0] & 1;
    const std::string name = platform::decode_zip_name(fuzz::as_text(data + 1, size - 1), utf8_flag);
    fuzz::require(utf8_lossy(name) == name, "a decoded name is valid UTF-8");
    if (!utf8_flag) fuzz::require(utf16_units(name) == size - 1, "code page 437 gives one character a byte");

    const auto safe = platform::safe_relative_form(name, '/');
    if (!safe) return 0;
    std::string_view rest = *safe;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        check_part(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
        fuzz::require(!rest.empty(), "no trailing separator");
    }
    fuzz::require(platform::safe_relative_form(*safe, '/') == safe, "the safe form is its own safe form");
    return 0;
}
