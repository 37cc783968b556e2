#include "ui/fonts.hpp"

#include <array>
#include <cstddef>

namespace quillmarsh::assets {
extern const unsigned char NOTO_SANS_REGULAR[];
extern const std::size_t NOTO_SANS_REGULAR_size;
extern const unsigned char NOTO_SANS_BOLD[];
extern const std::size_t NOTO_SANS_BOLD_size;
}  // namespace quillmarsh::assets

namespace quillmarsh::ui {

namespace {

constexpr std::size_t FONT_COUNT = 9;
std::array<ImFont*, FONT_COUNT> FONTS{};

struct Bake {
    Font face;
    bool bold;
    float points;
};
// Body 14 and small 11 are the toolkit sizes the screens call body and small.
constexpr std::array<Bake, FONT_COUNT> BAKES{{
    {Font::Body, false, 14.0f},
    {Font::BodyStrong, true, 14.0f},
    {Font::Small, false, 11.0f},
    {Font::Size11_5, false, 11.5f},
    {Font::Size15, false, 15.0f},
    {Font::Size15Strong, true, 15.0f},
    {Font::Size16Strong, true, 16.0f},
    {Font::Size22Strong, true, 22.0f},
    {Font::Size30Strong, true, 30.0f},
}};

}  // namespace

const ImWchar* launcher_glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Basic Latin, Latin-1
        0x0100, 0x017F,  // Latin Extended-A
        0x1E9E, 0x1E9E,  // capital sharp s
        0x2010, 0x2027,  // dashes, quotation marks, ellipsis
        0x2030, 0x203A,  // per mille, guillemets
        0x20AC, 0x20AC,  // euro sign
        0xFFFD, 0xFFFD,  // replacement character
        0,
    };
    return ranges;
}

void build_fonts(ImGuiIO& io) {
    build_fonts(*io.Fonts, scale());
    io.FontDefault = FONTS[static_cast<std::size_t>(Font::Body)];
}

void build_fonts(ImFontAtlas& target, float scale) {
    ImFontAtlas* atlas = &target;
    atlas->Clear();
    for (const Bake& bake : BAKES) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the arrays are part of the program
        config.OversampleH = 1;  // the atlas builds in half the time; the text looks the same at these sizes
        config.OversampleV = 1;
        const unsigned char* data = bake.bold ? assets::NOTO_SANS_BOLD : assets::NOTO_SANS_REGULAR;
        std::size_t size = bake.bold ? assets::NOTO_SANS_BOLD_size : assets::NOTO_SANS_REGULAR_size;
        FONTS[static_cast<std::size_t>(bake.face)] =
            atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size), bake.points * scale,
                                        &config, launcher_glyph_ranges());
    }
    atlas->Build();
}

ImFont* font(Font face) {
    ImFont* f = FONTS[static_cast<std::size_t>(face)];
    return f ? f : ImGui::GetFont();
}

}  // namespace quillmarsh::ui
