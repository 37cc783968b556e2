/*
 * Checks the launcher's pictures from the embedded PNG files through decoding and resizing to the
 * icon file and the window's icons. render_logo_icon is the common reference: it is first tied to
 * the decoded logo at 512, and the icon file and window options are then compared with its output.
 * Pixels are RGBA with four bytes each, so an index into them is the pixel number times 4.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "main/constants.hpp"
#include "text/hex.hpp"
#include "main/icon.hpp"
#include "main/tray.hpp"
#include "main/window_options.hpp"
#include "platform/windows.hpp"

namespace quillmarsh {
namespace {

// Reads four bytes, lowest first: 22, 0, 0, 0 gives 22 and 0, 1, 0, 0 gives 256. The last byte is
// cast because it would otherwise be shifted as a signed int, which 128 << 24 does not fit. The
// caller must make sure that at + 3 is inside the data.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(Hex, EncodesLowerCaseHighHalfFirst) {
    EXPECT_EQ(encode_hex({}), "");
    const std::uint8_t bytes[] = {0x00, 0x0a, 0xff, 0x7b};
    EXPECT_EQ(encode_hex(bytes), "000aff7b");
}

TEST(Logo, IsA512SquareRgbaPng) {
    auto png = LOGO_PNG();
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so 33 bytes cover all the fields read
    // here. Width starts at 16, after the signature, chunk length and chunk type. The bytes 0, 0,
    // 2, 0 give 2 << 8 = 512.
    ASSERT_GT(png.size(), 33u);
    // IHDR: width, height, bit depth 8, colour type 6 (RGBA).
    EXPECT_EQ(png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19], 512);
    EXPECT_EQ(png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23], 512);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    auto program = decode_image_rgba(PROGRAM_ICON_PNG());
    ASSERT_TRUE(program);
    EXPECT_EQ(program->width, 256u);
    EXPECT_EQ(program->height, 256u);
}

TEST(Logo, RendersAtTheAskedSize) {
    for (std::uint32_t n : {512u, 256u, 64u, 1u}) {
        EXPECT_EQ(render_logo_icon(n).size(), static_cast<std::size_t>(n) * n * 4) << n;
    }
    auto full = decode_image_rgba(LOGO_PNG());
    ASSERT_TRUE(full);
    // At the logo's own size the pixels must come through unchanged, byte for byte.
    EXPECT_EQ(render_logo_icon(512), full->pixels);
}

TEST(Lanczos3, KeepsFlatColourAndWeightsSumToOne) {
    RgbaImage flat{10, 7, {}};
    for (int i = 0; i < 10 * 7; ++i) flat.pixels.insert(flat.pixels.end(), {200, 10, 90, 255});
    // Covers shrinking, enlarging, the same size and a single pixel. If the weights at some
    // position summed to other than one, a flat 200 would come out brighter or darker.
    for (auto [w, h] : {std::pair{3u, 2u}, {25u, 13u}, {10u, 7u}, {1u, 1u}}) {
        RgbaImage out = resize_lanczos3(flat, w, h);
        ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            EXPECT_EQ(out.pixels[i], 200);
            EXPECT_EQ(out.pixels[i + 1], 10);
            EXPECT_EQ(out.pixels[i + 2], 90);
            EXPECT_EQ(out.pixels[i + 3], 255);
        }
    }
}

TEST(Lanczos3, RingsAndClampsAtAHardEdge) {
    // A black-to-white step: Lanczos overshoots, so clamping must hold the values in 0..255,
    // and the step stays monotone in its middle.
    RgbaImage step{8, 1, {}};
    for (int x = 0; x < 8; ++x) {
        std::uint8_t v = x < 4 ? 0 : 255;
        step.pixels.insert(step.pixels.end(), {v, v, v, 255});
    }
    RgbaImage up = resize_lanczos3(step, 32, 1);
    EXPECT_EQ(up.pixels[0], 0);
    EXPECT_EQ(up.pixels[31 * 4], 255);
    // Enlarging by 4 puts the edge between output pixels 15 and 16, so 14 and 17 lie equally far
    // on either side of it.
    EXPECT_LT(up.pixels[14 * 4], up.pixels[17 * 4]);
    // Shrinking by 2 averages neighbours: the value at the step lies strictly between.
    RgbaImage down = resize_lanczos3(step, 4, 1);
    EXPECT_EQ(down.pixels[0], 0);
    // Output pixel 2 covers source pixels 4 and 5, both white, but the filter also reaches the
    // black ones before them. The test therefore asks only for the bright half and not for 255.
    EXPECT_GT(down.pixels[2 * 4], 128);
}

TEST(IconFile, HeaderFollowsTheTable) {
    auto file = make_icon_file();
    ASSERT_TRUE(file);
    ASSERT_GT(file->size(), 22u);
    // A 6-byte directory with type 1 and one image, then the start of its 16-byte entry. Width and
    // height are single bytes in which 0 means 256; then come one plane and 32 bits per pixel. The
    // entry ends with the data size at 14 and the offset at 18, so the image starts at 6 + 16 =
    // 22.
    const std::uint8_t header[14] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    EXPECT_TRUE(std::equal(header, header + 14, file->begin()));
    EXPECT_EQ(le32(*file, 14), file->size() - 22);
    EXPECT_EQ(le32(*file, 18), 22u);
    auto image = decode_image_rgba({file->data() + 22, file->size() - 22});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 256u);
    EXPECT_EQ(image->pixels, render_logo_icon(256));
}

TEST(WindowOptions, FollowTheTrayFlag) {
    WindowOptions shown = make_window_options(false);
    EXPECT_EQ(shown.title, "Quillmarsh Launcher");
    EXPECT_EQ(shown.title.size(), 19u);
    EXPECT_EQ(shown.size, (WindowSize{860, 520}));
    EXPECT_EQ(shown.min_size, (WindowSize{640, 400}));
    EXPECT_EQ(shown.icon_size, 256u);
    EXPECT_EQ(shown.icon.size(), 256u * 256u * 4u);
    EXPECT_TRUE(shown.visible);
    EXPECT_FALSE(make_window_options(true).visible);
    EXPECT_EQ(CONTROL_PORT, 47845);
}

// Windows shows the small and the large icon at its scale: the logo comes at those sizes too,
// and the tray icon at the small one. The host asks for none: the 256 icon and a 64 tray icon.
TEST(WindowOptions, IconsComeAtTheSizesTheSystemAsksFor) {
    WindowOptions options = make_window_options(false);
    std::vector<std::uint32_t> sizes;
    for (const auto& icon : options.scaled_icons) {
        EXPECT_EQ(icon.rgba, render_logo_icon(icon.size)) << icon.size;
        sizes.push_back(icon.size);
    }
    auto asked = platform::system_icon_sizes();
#ifdef _WIN32
    ASSERT_TRUE(asked);
    EXPECT_GE(asked->small, 16u);
    EXPECT_GT(asked->large, asked->small);
#endif
    // Without sizes from the system there is nothing to dereference below, so the test must end
    // here.
    if (!asked) {
        EXPECT_TRUE(sizes.empty());
        EXPECT_EQ(tray_icon_size(), 64u);
        return;
    }
    // The order matters: the small icon comes before the large one.
    std::vector<std::uint32_t> expected{asked->small, asked->large};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(tray_icon_size(), asked->small);
}

}  // namespace
}  // namespace quillmarsh
