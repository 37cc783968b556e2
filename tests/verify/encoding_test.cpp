#include <gtest/gtest.h>

#include "text/unicode_text.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\n ab c \r\n", "ab c"},
        {"\xc2\xa0x\xe3\x80\x80", "x"},           // U+00A0, U+3000
        {"\xe2\x80\x80x\xe2\x80\xa8", "x"},       // U+2000, U+2028
        {"\xc2\x85x\xe1\x9a\x80", "x"},           // U+0085, U+1680
        {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},       // U+200B is not white space
        {"\x1cx\x1f", "\x1cx\x1f"},               // nor are the separators U+001C..U+001F
        {"\xa0x\xc2", "\xa0x\xc2"},               // broken UTF-8 stays
        {" \xf0\x9f\x98\x80 ", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

TEST(Hex, DecodesPairsOfEitherCase) {
    EXPECT_EQ(decode_hex(""), Bytes{});
    EXPECT_EQ(decode_hex("000aFfB7"), (Bytes{0x00, 0x0a, 0xff, 0xb7}));
    for (std::string bad : {"abc", "0g", "0 ", " 0", "+1", "\xc3\xa9", "a\xc3\xa9" "b", "0x"}) {
        EXPECT_EQ(decode_hex(bad), std::nullopt) << bad;
    }
}

TEST(Hex, AppendsLowerCaseDigits) {
    std::string text = "x:";
    append_hex(Bytes{0x0a, 0xff, 0x00, 0x7b}, text);
    EXPECT_EQ(text, "x:0aff007b");
    append_hex(Bytes{}, text);
    EXPECT_EQ(text, "x:0aff007b");
}

TEST(Base64, DecodesCanonicalText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJDRA==", "ABCD"},
        {"+/+/", "\xfb\xff\xbf"},
        {"eyJhIjoxfQ==", "{\"a\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_base64(c.in), bytes_of(c.out)) << c.in;
}

TEST(Base64, RefusesEverythingElse) {
    for (std::string bad : {
             "QQ",          // padding missing
             "QQ=",         // padding short
             "QUI",         // padding missing
             "QR==",        // bits without data are not zero
             "QUJ=",        // the same with one "="
             "Q===",        // too much padding
             "====",
             "=QQ=",
             "QQ==QUJD",    // padding inside
             "QUJD\nRA==",  // line break inside
             "QUJD\r\nRA==",
             "QUJD RA==",
             " QQ==",       // the caller trims, the decoder does not
             "QQ== ",
             "-_-_",        // the URL-safe alphabet is another alphabet
             "QU\xc3\xa9",
         }) {
        EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(decode_base64(std::string_view("QQ=\0", 4)), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh
