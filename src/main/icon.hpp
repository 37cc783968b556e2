#pragma once
// The built-in logo, its renderer, and the icon file written by --make-ico.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmarsh {

// The launcher's logo: a 512 x 512 RGBA PNG built into the program.
std::span<const std::uint8_t> LOGO_PNG();
// The built-in program's icon: a 256 x 256 RGBA PNG.
std::span<const std::uint8_t> PROGRAM_ICON_PNG();

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, RGBA, straight alpha
};

// Decodes a PNG (or any format the decoder knows) to 8-bit RGBA; none when it cannot.
std::optional<RgbaImage> decode_image_rgba(std::span<const std::uint8_t> bytes);
// Encodes RGBA pixels as a PNG with the encoder's default settings; none on failure.
std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);
// Lanczos3 resampling, vertical pass first, with floating-point intermediate values.
RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

// The logo as an N x N RGBA image (N x N x 4 bytes).
std::vector<std::uint8_t> render_logo_icon(std::uint32_t size);

// The one-image ICO file of the 256 x 256 logo; none when the PNG encoding fails.
std::optional<std::vector<std::uint8_t>> make_icon_file();
// --make-ico: writes assets/launcher.ico relative to the current folder; reports nothing.
void write_icon_file();

}  // namespace quillmarsh
