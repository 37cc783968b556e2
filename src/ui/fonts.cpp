#include "ui/fonts.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "imgui_internal.h"
#include "platform/fs.hpp"

// The same font reader as ImGui's own builder, private to this file: what it accepts here, the
// builder reads the same way.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "imstb_truetype.h"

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

// One face of a font file (or of an embedded font), checked and opened by the font reader.
struct FontSource {
    std::shared_ptr<const std::string> file;  // none for an embedded font
    const unsigned char* data = nullptr;
    int size = 0;
    int index = 0;
    std::string path;
    stbtt_fontinfo info{};
    std::uint32_t glyf_length = 0;  // of the glyf table; 0 for outlines in CFF
    bool opened = false;
    bool refused = false;  // the builder refused it, or its glyphs would pass the atlas's bound
};

// A character added to the baked ones, with the faces it comes from.
struct Added {
    char32_t code_point;
    const FontSource* regular;
    const FontSource* bold;
};

// The ranges of one source merged into the regular or the bold faces. The atlas keeps pointers
// to them until its next build.
struct Merge {
    const FontSource* source;
    bool bold;
    std::vector<ImWchar> ranges;
};

// All of this belongs to the GUI thread.
std::vector<std::unique_ptr<FontSource>> LOADED;  // every face of the system's that opened
std::set<std::pair<std::string, int>> UNUSABLE;   // faces that could not be read or opened
std::array<std::vector<const FontSource*>, 2> CHOSEN;  // sources that gave characters, regular and bold
std::vector<Added> ADDED;
std::unordered_set<char32_t> NOTED;  // every character noted: added, waiting, or given up
std::vector<char32_t> WAITING;
std::vector<Merge> MERGES;
FontLookup LOOKUP;

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Where a face starts, when the file's header and every table of the face lie inside the file.
std::optional<std::uint32_t> face_start(const unsigned char* data, std::uint64_t size, int index) {
    if (size < 12 || size > static_cast<std::uint64_t>(INT_MAX) || index < 0) return std::nullopt;
    std::uint64_t start = 0;
    if (std::memcmp(data, "ttcf", 4) == 0) {
        if (static_cast<std::uint64_t>(index) >= be32(data + 8) || 12 + 4 * (std::uint64_t(index) + 1) > size) {
            return std::nullopt;
        }
        start = be32(data + 12 + 4 * index);
    } else if (index != 0) {
        return std::nullopt;
    }
    if (start + 12 > size) return std::nullopt;
    const std::uint64_t tables = be16(data + start + 4);
    if (start + 12 + 16 * tables > size) return std::nullopt;
    for (std::uint64_t i = 0; i < tables; ++i) {
        const unsigned char* record = data + start + 12 + 16 * i;
        if (std::uint64_t(be32(record + 8)) + be32(record + 12) > size) return std::nullopt;
    }
    return static_cast<std::uint32_t>(start);
}

Table find_table(const unsigned char* data, std::uint32_t start, const char* tag) {
    const std::uint16_t tables = be16(data + start + 4);
    for (std::uint32_t i = 0; i < tables; ++i) {
        const unsigned char* record = data + start + 12 + 16 * i;
        if (std::memcmp(record, tag, 4) == 0) return {be32(record + 8), be32(record + 12)};
    }
    return {};
}

// The tables that the reader reads without checks as it opens a face: their fixed headers and
// the records of the character map.
bool headers_fit(const unsigned char* data, std::uint32_t start) {
    Table head = find_table(data, start, "head");
    Table hhea = find_table(data, start, "hhea");
    Table maxp = find_table(data, start, "maxp");
    Table cmap = find_table(data, start, "cmap");
    return head.length >= 54 && hhea.length >= 36 && maxp.length >= 6 && cmap.length >= 4 &&
           cmap.length >= 4 + 8 * std::uint64_t(be16(data + cmap.offset + 2));
}

// A character map of segments (format 4) whose search and glyph lookups stay inside it: the
// reader takes the search hints as they stand, and the offset of each segment's glyph list.
bool segment_map_fits(const unsigned char* table, std::uint64_t length) {
    const std::uint32_t segments = be16(table + 6) / 2;
    if (segments == 0 || length < 16 + 8 * std::uint64_t(segments)) return false;
    std::uint32_t range = 2;  // twice the largest power of two not above the count
    while (range * 2 <= segments * 2) range *= 2;
    std::uint32_t selector = 0;
    while ((2u << selector) < range) ++selector;
    if (be16(table + 8) != range || be16(table + 10) != selector || be16(table + 12) != segments * 2 - range) {
        return false;
    }
    for (std::uint32_t i = 0; i < segments; ++i) {
        const std::uint32_t end = be16(table + 14 + 2 * i);
        const std::uint32_t start = be16(table + 16 + 2 * segments + 2 * i);
        const std::uint64_t range_offset_at = 16 + 6 * std::uint64_t(segments) + 2 * i;
        const std::uint32_t range_offset = be16(table + range_offset_at);
        if (range_offset == 0 || start > end) continue;
        if (range_offset_at + range_offset + 2 * std::uint64_t(end - start) + 2 > length) return false;
    }
    return true;
}

// The tables that the reader reads without checks once the face is open: the metrics of every
// glyph, the glyph locations, and the subtable of the character map it chose.
bool tables_fit(FontSource& source, std::uint32_t start) {
    const unsigned char* data = source.data;
    const stbtt_fontinfo& info = source.info;
    Table hhea = find_table(data, start, "hhea");
    Table hmtx = find_table(data, start, "hmtx");
    Table cmap = find_table(data, start, "cmap");
    const std::uint64_t glyphs = static_cast<std::uint64_t>(info.numGlyphs);
    const std::uint64_t long_metrics = be16(data + hhea.offset + 34);
    if (long_metrics == 0 || long_metrics > glyphs || hmtx.length < 4 * long_metrics + 2 * (glyphs - long_metrics)) {
        return false;
    }
    if (info.glyf) {
        Table loca = find_table(data, start, "loca");
        Table glyf = find_table(data, start, "glyf");
        if (loca.length < (glyphs + 1) * (info.indexToLocFormat ? 4 : 2)) return false;
        source.glyf_length = glyf.length;
    }
    const std::uint64_t map = static_cast<std::uint64_t>(info.index_map);
    const std::uint64_t cmap_end = std::uint64_t(cmap.offset) + cmap.length;
    if (map < cmap.offset || map + 8 > cmap_end) return false;
    const unsigned char* table = data + map;
    const std::uint16_t format = be16(table);
    if (format == 12 || format == 13) {
        if (map + 16 > cmap_end) return false;
        return std::uint64_t(be32(table + 4)) <= cmap_end - map &&
               16 + 12 * std::uint64_t(be32(table + 12)) <= be32(table + 4);
    }
    const std::uint64_t length = be16(table + 2);
    if (length > cmap_end - map) return false;
    switch (format) {
        case 0:
            return length >= 262;
        case 4:
            return segment_map_fits(table, length);
        case 6:
            return length >= 10 + 2 * std::uint64_t(be16(table + 8));
        default:
            return false;  // the reader finds no glyph through other formats
    }
}

// Opens one face of font data; false when the data is not a font the reader can take.
bool open_face(FontSource& source) {
    auto start = face_start(source.data, static_cast<std::uint64_t>(source.size), source.index);
    if (!start || stbtt_GetFontOffsetForIndex(source.data, source.index) != static_cast<int>(*start)) return false;
    if (!headers_fit(source.data, *start)) return false;
    if (!stbtt_InitFont(&source.info, source.data, static_cast<int>(*start))) return false;
    source.opened = tables_fit(source, *start);
    return source.opened;
}

// Characters that show nothing: white space and the invisible format characters. A font may give
// them an empty glyph.
bool draws_nothing(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> BLANK[] = {
        {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
        {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F},
        {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    return std::any_of(std::begin(BLANK), std::end(BLANK),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Whether the face has a glyph for `c` that the builder can draw: an outline (a face whose
// glyphs for it are colour pictures only has none), or an empty glyph for a blank character.
bool has_character(const FontSource& source, char32_t c) {
    if (!source.opened) return false;
    const int glyph = stbtt_FindGlyphIndex(&source.info, static_cast<int>(c));
    if (glyph <= 0 || glyph >= source.info.numGlyphs) return false;
    bool outline;
    if (source.info.glyf) {
        const unsigned char* loca = source.data + source.info.loca;
        std::uint32_t from, to;
        if (source.info.indexToLocFormat) {
            from = be32(loca + 4 * glyph);
            to = be32(loca + 4 * glyph + 4);
        } else {
            from = 2u * be16(loca + 2 * glyph);
            to = 2u * be16(loca + 2 * glyph + 2);
        }
        if (from > to || to > source.glyf_length) return false;
        // A glyph's header is ten bytes; its count of contours is not 0 for an outline (a
        // negative count is a glyph made of others).
        outline = to - from >= 10 && be16(source.data + source.info.glyf + from) != 0;
    } else {
        outline = !stbtt_IsGlyphEmpty(&source.info, glyph);
    }
    return outline || draws_nothing(c);
}

const FontSource& embedded(bool bold) {
    static const std::array<FontSource, 2> faces = [] {
        std::array<FontSource, 2> opened;
        for (bool b : {false, true}) {
            FontSource& face = opened[b];
            face.data = b ? assets::NOTO_SANS_BOLD : assets::NOTO_SANS_REGULAR;
            face.size = static_cast<int>(b ? assets::NOTO_SANS_BOLD_size : assets::NOTO_SANS_REGULAR_size);
            face.path = b ? "NotoSans-Bold" : "NotoSans-Regular";
            open_face(face);
        }
        return opened;
    }();
    return faces[bold];
}

// The face of the system's font, opened once; none when it cannot be read or opened (it is not
// tried again).
const FontSource* system_face(const platform::SystemFont& font) {
    for (const auto& source : LOADED) {
        if (source->path == font.path && source->index == font.index) return source->refused ? nullptr : source.get();
    }
    if (UNUSABLE.count({font.path, font.index})) return nullptr;
    auto source = std::make_unique<FontSource>();
    source->path = font.path;
    source->index = font.index;
    // Another face of a collection shares the bytes read for the first.
    for (const auto& other : LOADED) {
        if (other->path == font.path) source->file = other->file;
    }
    if (!source->file) {
        auto bytes = platform::read_file(font.path);
        if (bytes && bytes->size() <= static_cast<std::size_t>(INT_MAX)) {
            source->file = std::make_shared<const std::string>(std::move(*bytes));
        }
    }
    if (source->file) {
        source->data = reinterpret_cast<const unsigned char*>(source->file->data());
        source->size = static_cast<int>(source->file->size());
    }
    if (!source->file || !open_face(*source)) {
        UNUSABLE.insert({font.path, font.index});
        return nullptr;
    }
    LOADED.push_back(std::move(source));
    return LOADED.back().get();
}

// The face that draws `c` in the regular or the bold faces: the embedded font, one of the
// system's that gave earlier characters, or the first of the system's fonts for it that has it.
const FontSource* source_for(char32_t c, bool bold) {
    if (has_character(embedded(bold), c)) return &embedded(bold);
    auto& chosen = CHOSEN[bold];
    for (const FontSource* source : chosen) {
        if (has_character(*source, c)) return source;
    }
    for (const auto& candidate : LOOKUP ? LOOKUP(c, bold) : platform::fonts_for_character(c, bold)) {
        const FontSource* source = system_face(candidate);
        if (source && has_character(*source, c)) {
            chosen.push_back(source);
            return source;
        }
    }
    return nullptr;
}

// How many of the added characters are baked at `scale`: all of them up to scale 2, beyond it
// as many as fit the area they take at scale 2.
std::size_t baked_count(float scale) {
    std::size_t room = MAX_ADDED_CHARACTERS;
    if (scale > 2.0f) room = static_cast<std::size_t>(static_cast<float>(room) * (2.0f / scale) * (2.0f / scale));
    return std::min(room, ADDED.size());
}

// The first `count` added characters grouped by the source of each weight, as glyph ranges.
std::vector<Merge> merges_for(std::size_t count) {
    std::vector<Merge> merges;
    for (bool bold : {false, true}) {
        std::map<const FontSource*, std::vector<char32_t>> by_source;
        std::vector<const FontSource*> order;
        for (std::size_t i = 0; i < count; ++i) {
            const FontSource* source = bold ? ADDED[i].bold : ADDED[i].regular;
            auto& characters = by_source[source];
            if (characters.empty()) order.push_back(source);
            characters.push_back(ADDED[i].code_point);
        }
        for (const FontSource* source : order) {
            auto& characters = by_source[source];
            std::sort(characters.begin(), characters.end());
            Merge merge{source, bold, {}};
            for (std::size_t i = 0; i < characters.size();) {
                std::size_t last = i;
                while (last + 1 < characters.size() && characters[last + 1] == characters[last] + 1) ++last;
                merge.ranges.push_back(static_cast<ImWchar>(characters[i]));
                merge.ranges.push_back(static_cast<ImWchar>(characters[last]));
                i = last + 1;
            }
            merge.ranges.push_back(0);
            merges.push_back(std::move(merge));
        }
    }
    return merges;
}

ImFontConfig face_config() {
    ImFontConfig config;
    config.OversampleH = 1;  // the atlas builds in half the time; the text looks the same at these sizes
    config.OversampleV = 1;
    return config;
}

// Adds a face of font data that stays ours (the embedded arrays, the files read). The atlas would
// copy data it is not given to own, for every face at every build (a Han font is 20 MB): it is
// handed over as owned, so it is read in place, and taken back before the atlas could free it.
ImFont* add_face(ImFontAtlas& atlas, const FontSource& source, float pixels, ImFontConfig config,
                 const ImWchar* ranges) {
    config.FontDataOwnedByAtlas = true;
    config.FontNo = source.index;
    ImFont* face = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(source.data), source.size, pixels, &config,
                                              ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return face;
}

// Adds every face, with the merges when asked, and builds; false when the builder refuses or the
// atlas would be larger than its bound.
bool bake(ImFontAtlas& atlas, float scale, const std::vector<Merge>* merges) {
    atlas.Clear();
    // As high as the glyphs need: the texture the renderer makes of it is smaller, and so is
    // the time it takes before the first frame.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    for (const Bake& bake : BAKES) {
        FONTS[static_cast<std::size_t>(bake.face)] =
            add_face(atlas, embedded(bake.bold), bake.points * scale, face_config(), launcher_glyph_ranges());
        if (!merges) continue;
        for (const Merge& merge : *merges) {
            if (merge.bold != bake.bold) continue;
            ImFontConfig merged = face_config();
            merged.MergeMode = true;
            add_face(atlas, *merge.source, bake.points * scale, merged, merge.ranges.data());
        }
    }
    if (!atlas.Build()) return false;
    if (atlas.TexHeight > MAX_ATLAS_SIDE && atlas.TexWidth < MAX_ATLAS_SIDE) {
        // The builder picked a narrow atlas for the area: the widest one is lower.
        atlas.TexDesiredWidth = MAX_ATLAS_SIDE;
        const bool built = atlas.Build();
        atlas.TexDesiredWidth = 0;
        if (!built) return false;
    }
    return atlas.TexWidth <= MAX_ATLAS_SIDE && atlas.TexHeight <= MAX_ATLAS_SIDE;
}

}  // namespace

const ImWchar* launcher_glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Basic Latin, Latin-1
        0x0100, 0x017F,  // Latin Extended-A
        0x0370, 0x03FF,  // Greek and Coptic
        0x0400, 0x052F,  // Cyrillic, Cyrillic Supplement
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

void build_fonts(ImFontAtlas& atlas, float scale) {
    // The added characters that fit at this scale; where the builder refuses them here (a larger
    // scale), fewer of them, and the rest come back at a scale where they fit.
    for (std::size_t count = baked_count(scale); count > 0; count /= 2) {
        MERGES = merges_for(count);
        if (bake(atlas, scale, &MERGES)) return;
    }
    MERGES.clear();
    bake(atlas, scale, nullptr);
    // The renderer takes the atlas as RGBA: converted here, where the window's first atlas is
    // made beside the window, not before its first frame.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
}

ImFont* font(Font face) {
    ImFont* f = FONTS[static_cast<std::size_t>(face)];
    return f ? f : ImGui::GetFont();
}

void note_drawn_text(std::string_view text) {
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end && static_cast<unsigned char>(*at) < 0x80) ++at;
    if (at == end) return;
    const ImFont* body = FONTS[static_cast<std::size_t>(Font::Body)];
    if (!body) return;
    while (at < end) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        unsigned int c = 0;
        at += ImTextCharFromUtf8(&c, at, end);  // an invalid byte is U+FFFD, which is baked
        if (body->FindGlyphNoFallback(static_cast<ImWchar>(c)) || NOTED.count(c)) continue;
        NOTED.insert(c);
        WAITING.push_back(c);
    }
}

bool add_drawn_characters() {
    if (WAITING.empty()) return false;
    const std::vector<char32_t> waiting = std::exchange(WAITING, {});
    const std::size_t before = ADDED.size();
    ImGuiIO& io = ImGui::GetIO();
    for (bool refused = false;; refused = true) {
        ADDED.resize(before);
        for (char32_t c : waiting) {
            if (ADDED.size() >= MAX_ADDED_CHARACTERS) break;
            const FontSource* regular = source_for(c, false);
            if (!regular) continue;
            const FontSource* bold = source_for(c, true);
            ADDED.push_back({c, regular, bold ? bold : regular});
        }
        if (ADDED.size() == before) {
            if (!refused) return false;
            break;  // the atlas that the refused fonts left is made again
        }
        MERGES = merges_for(baked_count(scale()));
        if (bake(*io.Fonts, scale(), &MERGES)) {
            io.FontDefault = FONTS[static_cast<std::size_t>(Font::Body)];
            return true;
        }
        // The builder refused a font, or the atlas would pass its bound: the fonts that this
        // round used first are not used again, and its characters look for others. What came
        // before stays.
        std::set<const FontSource*> fresh;
        for (std::size_t i = before; i < ADDED.size(); ++i) fresh.insert({ADDED[i].regular, ADDED[i].bold});
        for (std::size_t i = 0; i < before; ++i) {
            fresh.erase(ADDED[i].regular);
            fresh.erase(ADDED[i].bold);
        }
        fresh.erase(&embedded(false));
        fresh.erase(&embedded(true));
        if (fresh.empty()) break;
        for (auto& source : LOADED) {
            if (fresh.count(source.get())) source->refused = true;
        }
        for (auto& chosen : CHOSEN) std::erase_if(chosen, [&fresh](const FontSource* s) { return fresh.count(s) > 0; });
    }
    // Still past the bound with fonts used before: this round's characters stay replacement
    // glyphs.
    ADDED.resize(before);
    build_fonts(io);
    return true;
}

void forget_added_characters() {
    ADDED.clear();
    NOTED.clear();
    WAITING.clear();
    MERGES.clear();
    for (auto& chosen : CHOSEN) chosen.clear();
    for (auto& source : LOADED) source->refused = false;
}

void set_font_lookup(FontLookup lookup) { LOOKUP = std::move(lookup); }

}  // namespace quillmarsh::ui
