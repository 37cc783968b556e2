/*
 * Turns the built-in logo into icon pictures of a requested size and wraps the 256-pixel one as an
 * ICO file. render_logo_icon decodes the PNG and, when the size differs, passes it to
 * resize_lanczos3, which filters columns first and rows second with weights from taps_for.
 * make_icon_file encodes that picture as PNG behind an ICO header, and write_icon_file stores the
 * result. Nothing is cached, so each render decodes the logo again.
 */
#include "main/icon.hpp"

#include <algorithm>
#include <cmath>

#include "platform/fs.hpp"

namespace quillmarsh {

namespace assets {
// A const object at namespace scope has internal linkage by default; extern lets these names bind
// to another translation unit. The sizes are separate symbols because sizeof cannot be applied to
// an array of unknown bound.
extern const unsigned char LOGO_PNG[];
extern const std::size_t LOGO_PNG_size;
extern const unsigned char PROGRAM_ICON_PNG[];
extern const std::size_t PROGRAM_ICON_PNG_size;
}  // namespace assets

// The span only views static data, so it stays valid for the whole run and nobody frees it.
std::span<const std::uint8_t> LOGO_PNG() { return {assets::LOGO_PNG, assets::LOGO_PNG_size}; }

std::span<const std::uint8_t> PROGRAM_ICON_PNG() {
    return {assets::PROGRAM_ICON_PNG, assets::PROGRAM_ICON_PNG_size};
}

namespace {

constexpr float LANCZOS3_SUPPORT = 3.0f;

// sin is taken in double precision so both targets' math libraries agree on the rounded weights.
float sinc(float t) {
    // The limit at 0 is 1; computing it would divide 0 by 0 and spread NaN through every weight.
    if (t == 0.0f) return 1.0f;
    double a = static_cast<double>(t) * 3.14159265358979323846;
    return static_cast<float>(std::sin(a) / a);
}

float lanczos3(float x) {
    return std::fabs(x) < LANCZOS3_SUPPORT ? sinc(x) * sinc(x / LANCZOS3_SUPPORT) : 0.0f;
}

// The source span and normalised weights of one output position along an axis.
struct Taps {
    std::uint32_t left = 0;
    std::vector<float> weights;
};

// Sizes must not be zero. Shrinking 512 to 64 gives ratio 8 and support 24; output 10 has its
// centre at 84 and reads source positions 60 to 107.
Taps taps_for(std::uint32_t out_index, std::uint32_t in_size, std::uint32_t out_size) {
    float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
    float sratio = ratio < 1.0f ? 1.0f : ratio;  // the kernel widens only when shrinking
    float support = LANCZOS3_SUPPORT * sratio;
    float center = (static_cast<float>(out_index) + 0.5f) * ratio;

    auto left = static_cast<std::int64_t>(std::floor(center - support));
    left = std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(in_size) - 1);
    auto right = static_cast<std::int64_t>(std::ceil(center + support));
    // The lower bound left + 1 guarantees at least one tap, and the earlier clamp of left keeps
    // that bound within in_size.
    right = std::clamp<std::int64_t>(right, left + 1, static_cast<std::int64_t>(in_size));

    center -= 0.5f;  // the kernel puts a pixel's centre at 0
    Taps taps;
    taps.left = static_cast<std::uint32_t>(left);
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
        float w = lanczos3((static_cast<float>(i) - center) / sratio);
        taps.weights.push_back(w);
        sum += w;
    }
    // Dividing by the sum keeps a flat colour flat, also at the borders where part of the kernel
    // is cut off. In the 512 to 64 case output 0 has only 28 taps instead of 48.
    for (auto& w : taps.weights) w /= sum;
    return taps;
}

std::uint8_t to_channel(float v) {
    // Clamping has to come before the cast, since converting an out-of-range float to an 8-bit
    // integer is undefined. -3.2 becomes 0 and 260.7 becomes 255.
    return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 255.0f)));
}

}  // namespace

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return out;

    // Vertical pass: source width x target height, kept as floats.
    const std::uint32_t sw = source.width;
    // Floats keep negative and over-bright values between the passes; rounding here would add a
    // second error to the result.
    std::vector<float> mid(static_cast<std::size_t>(sw) * height * 4, 0.0f);
    for (std::uint32_t y = 0; y < height; ++y) {
        Taps taps = taps_for(y, source.height, height);
        for (std::uint32_t x = 0; x < sw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const std::uint8_t* p =
                    &source.pixels[((static_cast<std::size_t>(taps.left) + k) * sw + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += static_cast<float>(p[c]) * taps.weights[k];
            }
            float* m = &mid[(static_cast<std::size_t>(y) * sw + x) * 4];
            for (int c = 0; c < 4; ++c) m[c] = acc[c];
        }
    }

    // Horizontal pass into the target, each channel clamped and rounded.
    for (std::uint32_t x = 0; x < width; ++x) {
        // Taps depend only on the column, so the column is the outer loop and they are computed
        // once for all rows.
        Taps taps = taps_for(x, sw, width);
        for (std::uint32_t y = 0; y < height; ++y) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const float* m = &mid[(static_cast<std::size_t>(y) * sw + taps.left + k) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += m[c] * taps.weights[k];
            }
            std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = to_channel(acc[c]);
        }
    }
    return out;
}

std::vector<std::uint8_t> render_logo_icon(std::uint32_t size) {
    auto logo = decode_image_rgba(LOGO_PNG());
    // A logo that cannot be decoded gives fully transparent pixels, so callers still get size *
    // size * 4 bytes.
    if (!logo) return std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0);
    if (logo->width == size && logo->height == size) return logo->pixels;
    return resize_lanczos3(*logo, size, size).pixels;
}

// A failed logo decode still yields a valid file with a blank picture; only the PNG encoding can
// make this return none.
std::optional<std::vector<std::uint8_t>> make_icon_file() {
    RgbaImage icon{256, 256, render_logo_icon(256)};
    auto png = encode_png(icon);
    if (!png) return std::nullopt;
    auto length = static_cast<std::uint32_t>(png->size());
    // ICO numbers are little-endian: a length of 70000 (0x11170) is stored as 0x70, 0x11, 0x01,
    // 0x00. A size byte cannot hold 256, so 0 stands for it. The image data starts at 22, after
    // the 6-byte header and one 16-byte entry.
    std::vector<std::uint8_t> file = {
        0, 0,        // reserved
        1, 0,        // type: icon
        1, 0,        // one image
        0, 0, 0, 0,  // 256 x 256, no palette, reserved
        1, 0,        // colour planes
        32, 0,       // bits per pixel
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
        22, 0, 0, 0,  // offset of the image data
    };
    file.insert(file.end(), png->begin(), png->end());
    return file;
}

void write_icon_file() {
    auto file = make_icon_file();
    if (!file) return;
    std::string path = platform::join_path("assets", "launcher.ico");
    // The folder is not created: without assets/ nothing is written.
    platform::write_file(path, std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

}  // namespace quillmarsh
