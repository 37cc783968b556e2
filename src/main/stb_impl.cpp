// The one translation unit that holds the PNG decoder and encoder.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image.h>
#include <stb_image_write.h>

#include "main/icon.hpp"

namespace quillmarsh {

// The last argument, 4, makes stb_image convert to RGBA whatever the file holds; channels receives
// the file's own count and is not used.
std::optional<RgbaImage> decode_image_rgba(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h,
                                          &channels, 4);
    if (!data) return std::nullopt;
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    // Widening before multiplying avoids int overflow: 30000 * 30000 * 4 exceeds a 32-bit int. The
    // copy lets the decoder's buffer be released straight away.
    image.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return image;
}

// Pixels must hold width * height * 4 bytes, since rows are read with a stride of width * 4 and no
// padding.
std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0) return std::nullopt;
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(image.pixels.data(), static_cast<int>(image.width * 4),
                                               static_cast<int>(image.width),
                                               static_cast<int>(image.height), 4, &length);
    if (!png) return std::nullopt;
    std::vector<std::uint8_t> out(png, png + length);
    // The buffer belongs to the caller and must go back through the library's own macro, which
    // matches its allocator.
    STBIW_FREE(png);
    return out;
}

}  // namespace quillmarsh
