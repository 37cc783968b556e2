// Draws the launcher's logo and the sample program's icon with 4x4 supersampling.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Rows run from top to bottom without padding, four bytes a pixel: pixel (x, y) starts at (y *
// width + x) * 4.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Channels run from 0 to 1, and r, g and b are not multiplied by a.
struct Colour {
    float r, g, b, a;
};

// Lays `top` on `bottom`. Colours are weighted by their alpha and divided by the combined alpha at
// the end, so a fully clear result has to return before that division.
Colour over(Colour top, Colour bottom) {
    float a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float t, float b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// Signed distance to a square with rounded corners: negative inside, 0 on the edge, positive
// outside. With centre 0.5, half 0.46 and radius 0.11, the centre gives -0.35 - 0.11 = -0.46, and
// the point (0.96, 0.5) gives 0.11 - 0.11 = 0.
float rounded_box(float x, float y, float cx, float cy, float half, float radius) {
    float dx = std::fabs(x - cx) - (half - radius);
    float dy = std::fabs(y - cy) - (half - radius);
    float ox = std::fmax(dx, 0.0f), oy = std::fmax(dy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(dx, dy), 0.0f) - radius;
}

RgbaImage draw(std::uint32_t size, const std::function<Colour(float, float)>& shade) {
    RgbaImage image{size, size, std::vector<std::uint8_t>(size * size * 4)};
    const int ss = 4;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    // Samples sit at the centres of a 4x4 grid in the pixel, at offsets 0.125,
                    // 0.375, 0.625 and 0.875, then scale to 0..1 over the image.
                    float u = (x + (sx + 0.5f) / ss) / size;
                    float v = (y + (sy + 0.5f) / ss) / size;
                    Colour c = shade(u, v);
                    // Weighted by alpha, so the black of clear samples does not darken the edges
                    // of a shape.
                    acc[0] += c.r * c.a;
                    acc[1] += c.g * c.a;
                    acc[2] += c.b * c.a;
                    acc[3] += c.a;
                }
            }
            std::uint8_t* p = &image.pixels[(y * size + x) * 4];
            // Alpha is averaged over all 16 samples, colour only over the covered part. With 8
            // opaque red samples and 8 clear ones, red stays 255 and alpha becomes 128.
            float a = acc[3] / (ss * ss);
            for (int c = 0; c < 3; ++c) {
                float value = acc[3] > 0 ? acc[c] / acc[3] : 0;
                p[c] = static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(value, 0), 1) * 255));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
        }
    }
    return image;
}

// A quill over marsh waves on a blue tile.
Colour logo(float u, float v) {
    Colour out{0, 0, 0, 0};
    if (rounded_box(u, v, 0.5f, 0.5f, 0.46f, 0.11f) > 0) return out;
    float t = v;
    // v grows downwards, so the tile fades from a lighter blue at the top to a darker one at the
    // bottom.
    out = {0.14f + 0.10f * (1 - t), 0.33f + 0.22f * (1 - t), 0.78f + 0.18f * (1 - t), 1};
    // Waves of the marsh.
    for (int i = 0; i < 2; ++i) {
        float base = 0.74f + 0.08f * i;
        // Three periods across the tile; the second wave lies 0.08 lower, is shifted by 0.4 of a
        // period and is painted over the first.
        float wave = base + 0.025f * std::sin((u * 3.0f + 0.4f * i) * 6.2831853f);
        if (v > wave) out = over({0.10f, 0.70f - 0.12f * i, 0.62f - 0.1f * i, 0.85f}, out);
    }
    // The feather: a curved vane along a diagonal spine.
    float px = u - 0.52f, py = v - 0.44f;
    // Turns the coordinates by 0.75 radians, about 43 degrees, around (0.52, 0.44), so that the
    // feather can be described along a straight axis.
    float c = std::cos(-0.75f), s = std::sin(-0.75f);
    float along = px * c - py * s;   // along the spine
    float across = px * s + py * c;  // away from it
    float bend = 0.18f * along * along;
    // Half the vane's width: 0.11 in the middle, falling to 0 at 0.34 either way. The fmax keeps
    // the root's argument from going negative beyond the tips.
    float width = 0.11f * std::sqrt(std::fmax(0.0f, 1 - (along / 0.34f) * (along / 0.34f)));
    if (std::fabs(along) < 0.34f && std::fabs(across - bend) < width) {
        float barbs = 0.5f + 0.5f * std::sin((along * 40.0f + (across - bend) * 18.0f));
        out = over({0.97f, 0.97f - 0.05f * barbs, 1.0f, 1}, out);
    }
    // The spine and the nib.
    if (std::fabs(across - bend) < 0.008f && along > -0.46f && along < 0.34f) {
        out = over({0.85f, 0.88f, 0.95f, 1}, out);
    }
    return out;
}

// A palette with colour blobs for the texture-painting program.
Colour program_icon(float u, float v) {
    Colour out{0, 0, 0, 0};
    float dx = u - 0.5f, dy = v - 0.52f;
    // The factor 1.25 flattens the circle: the palette reaches 0.44 sideways but about 0.39 up and
    // down.
    float r = std::sqrt(dx * dx + dy * dy * 1.25f);
    if (r > 0.44f) return out;
    out = {0.93f, 0.82f, 0.62f, 1};
    float hx = u - 0.62f, hy = v - 0.66f;  // thumb hole
    if (std::sqrt(hx * hx + hy * hy) < 0.07f) return {0, 0, 0, 0};
    const Colour paints[] = {{0.90f, 0.22f, 0.25f, 1}, {0.98f, 0.74f, 0.15f, 1},
                             {0.20f, 0.70f, 0.35f, 1}, {0.22f, 0.45f, 0.92f, 1},
                             {0.62f, 0.30f, 0.80f, 1}};
    for (int i = 0; i < 5; ++i) {
        // Angles run from 3.6 to 6.08 radians, where the sine is negative, so the blobs form an
        // arc over the palette's upper half.
        float a = 3.6f + i * 0.62f;
        float bx = 0.5f + 0.28f * std::cos(a), by = 0.52f + 0.25f * std::sin(a);
        float d = std::sqrt((u - bx) * (u - bx) + (v - by) * (v - by));
        if (d < 0.075f) out = over(paints[i], out);
    }
    return out;
}

bool save(const RgbaImage& image, const std::string& path) {
    return stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height),
                          4, image.pixels.data(), static_cast<int>(image.width * 4)) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm-asset-gen <assets folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    // A failed first image skips the second, and either failure gives exit code 1; wrong usage
    // gives 2.
    bool ok = save(draw(512, logo), dir + "/logo.png") &&
              save(draw(256, program_icon), dir + "/program_icon.png");
    return ok ? 0 : 1;
}
