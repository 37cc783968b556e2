#include "ui/fonts.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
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
    std::uint32_t cff_glyphs = 0;   // the charstrings of outlines in CFF
    int height = 0;                 // ascent minus descent: the font units the builder scales to the pixel size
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

// Outlines in CFF. The reader takes the CFF table as 512 MB long, so nothing but the structures
// it finds bounds what it reads: every read goes through accessors that stop at the end of the
// structure read from, and every structure is a part of the one it was found in. So when each
// structure it derives from the table lies inside the table, as it derives it, no read leaves
// the table. These are checked here as it reads them, before it opens the face.

// A table's bytes, read only inside it.
struct Bytes {
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    bool holds(std::uint64_t at, std::uint64_t count) const { return at <= size && count <= size - at; }
    std::uint32_t number(std::uint64_t at, unsigned width) const {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = value << 8 | data[at + i];
        return value;
    }
    stbtt__buf part(std::uint64_t at, std::uint64_t count) const {
        return stbtt__new_buf(data + at, static_cast<std::size_t>(count));
    }
};

struct CffIndex {
    std::uint64_t at = 0, end = 0;
    std::uint32_t count = 0;
};

// The extent of the INDEX at `at` as the reader takes it: its count, offset size and offsets,
// then the data up to the last offset. None when any of it lies outside the table, or an
// offset past the last (the reader adds them up in an int).
std::optional<CffIndex> cff_index(const Bytes& cff, std::uint64_t at) {
    if (!cff.holds(at, 2)) return std::nullopt;
    CffIndex index{at, at + 2, cff.number(at, 2)};
    if (index.count == 0) return index;
    if (!cff.holds(at + 2, 1)) return std::nullopt;
    const unsigned width = cff.data[at + 2];
    if (width < 1 || width > 4) return std::nullopt;
    const std::uint64_t data = at + 3 + std::uint64_t(width) * (index.count + 1);
    if (!cff.holds(at + 3, data - (at + 3))) return std::nullopt;
    const std::uint32_t last = cff.number(data - width, width);
    if (last == 0 || !cff.holds(data, last - 1)) return std::nullopt;
    for (std::uint64_t offset = at + 3; offset < data - width; offset += width) {
        if (cff.number(offset, width) > last) return std::nullopt;
    }
    index.end = data + last - 1;
    return index;
}

stbtt__buf index_bytes(const Bytes& cff, const CffIndex& index) { return cff.part(index.at, index.end - index.at); }

// The operators whose operands the reader takes as integers.
bool read_as_integers(int op) {
    return op == 17 || op == 18 || op == 19 || op == (0x100 | 6) || op == (0x100 | 36) || op == (0x100 | 37);
}

// Whether the reader walks the DICT without tripping its checks: no operand of the reserved
// kinds (bytes 31 and 255), and no real number among the operands of the operators it reads.
bool dict_fits(const stbtt__buf& dict) {
    const unsigned char* d = dict.data;
    const int size = dict.size;
    int at = 0;
    while (at < size) {
        bool real = false;
        while (at < size && d[at] >= 28) {
            const int first = d[at];
            if (first == 31 || first == 255) return false;
            if (first == 30) {
                real = true;
                for (++at; at < size;) {
                    const int nibbles = d[at++];
                    if ((nibbles & 0xF) == 0xF || (nibbles >> 4) == 0xF) break;
                }
            } else {
                at += first == 28 ? 3 : first == 29 ? 5 : first >= 247 ? 2 : 1;
            }
        }
        int op = at < size ? d[at++] : 0;
        if (op == 12) op = 0x100 | (at < size ? d[at++] : 0);
        if (real && read_as_integers(op)) return false;
    }
    return true;
}

// Whether the Private DICT that a font dict names, and the local subroutines that it names, lie
// inside the table.
bool private_fits(const Bytes& cff, stbtt__buf font_dict) {
    std::uint32_t place[2] = {0, 0};  // size, offset
    stbtt__dict_get_ints(&font_dict, 18, 2, place);
    if (place[0] == 0 || place[1] == 0) return true;  // the reader takes no local subroutines
    if (!cff.holds(place[1], place[0])) return false;
    stbtt__buf private_dict = cff.part(place[1], place[0]);
    if (!dict_fits(private_dict)) return false;
    std::uint32_t subrs = 0;
    stbtt__dict_get_ints(&private_dict, 19, 1, &subrs);
    return subrs == 0 || cff_index(cff, std::uint64_t(place[1]) + subrs);
}

// Whether the FDSelect at `at` gives each of the first `glyphs` glyphs a font dict of the
// FDArray, as the reader reads it (it takes format 0 and 3, and a glyph that no range holds gets
// the dict before the first).
bool fd_select_fits(const Bytes& cff, std::uint64_t at, std::uint32_t glyphs, std::uint32_t dicts) {
    if (!cff.holds(at, 1)) return false;
    if (cff.data[at] == 0) {
        if (!cff.holds(at + 1, glyphs)) return false;
        return std::all_of(cff.data + at + 1, cff.data + at + 1 + glyphs, [dicts](unsigned char fd) { return fd < dicts; });
    }
    if (cff.data[at] != 3 || !cff.holds(at + 1, 2)) return false;
    const std::uint32_t ranges = cff.number(at + 1, 2);
    if (!cff.holds(at + 3, 3 * std::uint64_t(ranges) + 2)) return false;
    // From glyph 0 on, in order, to a sentinel past the last glyph.
    std::uint32_t first = cff.number(at + 3, 2);
    if (first != 0) return false;
    for (std::uint32_t i = 0; i < ranges; ++i) {
        const std::uint64_t range = at + 3 + 3 * std::uint64_t(i);
        const std::uint32_t next = cff.number(range + 3, 2);
        if (cff.data[range + 2] >= dicts || next < first) return false;
        first = next;
    }
    return first >= glyphs;
}

// Whether the CFF outlines of a face can be given to the reader, checked as it reads them; the
// count of its charstrings when they can.
std::optional<std::uint32_t> cff_fits(const unsigned char* data, std::uint32_t start) {
    const Table table = find_table(data, start, "CFF ");
    const Bytes cff{data + table.offset, table.length};
    if (table.offset == 0 || table.length >= (512u << 20) || !cff.holds(0, 3)) return std::nullopt;
    // The header's size, the names, the top dicts, the strings and the global subroutines.
    const auto names = cff_index(cff, cff.data[2]);
    const auto tops = names ? cff_index(cff, names->end) : std::nullopt;
    const auto strings = tops ? cff_index(cff, tops->end) : std::nullopt;
    if (!tops || tops->count == 0 || !strings || !cff_index(cff, strings->end)) return std::nullopt;
    stbtt__buf top = stbtt__cff_index_get(index_bytes(cff, *tops), 0);
    if (!dict_fits(top) || !private_fits(cff, top)) return std::nullopt;
    std::uint32_t charstrings = 0, type = 2, fd_array = 0, fd_select = 0;
    stbtt__dict_get_ints(&top, 17, 1, &charstrings);
    stbtt__dict_get_ints(&top, 0x100 | 6, 1, &type);
    stbtt__dict_get_ints(&top, 0x100 | 36, 1, &fd_array);
    stbtt__dict_get_ints(&top, 0x100 | 37, 1, &fd_select);
    const auto glyphs = charstrings && type == 2 ? cff_index(cff, charstrings) : std::nullopt;
    if (!glyphs) return std::nullopt;
    if (fd_array) {
        // Keyed by CID: each glyph's font dict, with its own Private DICT and subroutines.
        const auto dicts = fd_select ? cff_index(cff, fd_array) : std::nullopt;
        if (!dicts || dicts->count == 0) return std::nullopt;
        const stbtt__buf array = index_bytes(cff, *dicts);
        for (std::uint32_t i = 0; i < dicts->count; ++i) {
            stbtt__buf dict = stbtt__cff_index_get(array, static_cast<int>(i));
            if (!dict_fits(dict) || !private_fits(cff, dict)) return std::nullopt;
        }
        const std::uint32_t drawn = std::min<std::uint32_t>(glyphs->count, be16(data + find_table(data, start, "maxp").offset + 4));
        if (!fd_select_fits(cff, fd_select, drawn, dicts->count)) return std::nullopt;
    }
    return glyphs->count;
}

// Opens one face of font data; false when the data is not a font the reader can take.
bool open_face(FontSource& source) {
    auto start = face_start(source.data, static_cast<std::uint64_t>(source.size), source.index);
    if (!start || stbtt_GetFontOffsetForIndex(source.data, source.index) != static_cast<int>(*start)) return false;
    if (!headers_fit(source.data, *start)) return false;
    // The builder divides by the face's height: a face of none has no size.
    const unsigned char* hhea = source.data + find_table(source.data, *start, "hhea").offset;
    source.height = static_cast<std::int16_t>(be16(hhea + 4)) - static_cast<std::int16_t>(be16(hhea + 6));
    if (source.height <= 0) return false;
    if (find_table(source.data, *start, "glyf").offset == 0) {
        auto charstrings = cff_fits(source.data, *start);
        if (!charstrings) return false;
        source.cff_glyphs = *charstrings;
    }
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

// What the builder draws of a glyph, followed as the reader follows it, before a face may give a
// character: the reader checks no bounds within a TrueType glyph, follows the parts of a glyph
// made of others without a limit, and trips its own checks on what it does not know.
//
// A glyph's points must lie within this many heights of the face from the origin: the builder
// sizes the glyph's place and flattens its curves in pixels, and the face's height is the pixel size.
constexpr double EXTENT_IN_HEIGHTS = 32;
constexpr std::size_t MAX_GLYPH_DEPTH = 8;        // glyphs made of glyphs made of ...
constexpr int MAX_GLYPH_PARTS = 1024;             // glyphs drawn for one glyph, in all
constexpr std::uint64_t MAX_GLYPH_POINTS = 1 << 18;  // points the reader makes room for, in all
constexpr int MAX_CHARSTRING_STEPS = 1 << 16;     // operators and operands run for one glyph

enum class Drawn {
    Outline,
    Nothing,  // the reader draws nothing, safely
    Refused,  // the reader would read past the glyph, trip a check, or take too long
};

// The extent of points, in font units.
struct Extent {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(double x, double y) {
        x0 = any ? std::min(x0, x) : x;
        y0 = any ? std::min(y0, y) : y;
        x1 = any ? std::max(x1, x) : x;
        y1 = any ? std::max(y1, y) : y;
        any = true;
    }
    bool within(double limit) const {
        return !any || (std::fabs(x0) <= limit && std::fabs(y0) <= limit && std::fabs(x1) <= limit && std::fabs(y1) <= limit);
    }
};

double extent_limit(const FontSource& source) { return EXTENT_IN_HEIGHTS * source.height; }

// TrueType.

struct GlyphBytes {
    const unsigned char* data = nullptr;
    std::uint32_t length = 0;  // 0: a glyph without an outline
};

// A glyph's bytes in glyf, where the reader finds them; none where they lie outside glyf, or
// are too few for the glyph's header.
std::optional<GlyphBytes> glyph_bytes(const FontSource& source, int glyph) {
    const stbtt_fontinfo& info = source.info;
    if (info.indexToLocFormat >= 2) return GlyphBytes{};  // the reader finds no glyphs at all
    const unsigned char* loca = source.data + info.loca;
    std::uint32_t from, to;
    if (info.indexToLocFormat) {
        from = be32(loca + 4 * glyph);
        to = be32(loca + 4 * glyph + 4);
    } else {
        from = 2u * be16(loca + 2 * glyph);
        to = 2u * be16(loca + 2 * glyph + 2);
    }
    if (from > to || to > source.glyf_length || (to != from && to - from < 10)) return std::nullopt;
    return GlyphBytes{source.data + info.glyf + from, to - from};
}

struct GlyphWalk {
    const FontSource& source;
    std::vector<int> path;  // the glyph and the glyphs it is a part of
    int parts = 0;
    std::uint64_t points = 0;
};

bool walk_glyph(GlyphWalk& walk, GlyphBytes glyph, Extent& extent);

// A glyph of contours: its end points, instructions, flags (with repeats) and coordinates lie
// inside it, as the reader reads them one after the other.
bool walk_contours(GlyphWalk& walk, GlyphBytes glyph, int contours, Extent& extent) {
    const unsigned char* g = glyph.data;
    const std::uint64_t length = glyph.length;
    std::uint64_t at = 10 + 2 * std::uint64_t(contours);
    if (at + 2 > length) return false;
    const std::uint32_t points = 1u + be16(g + at - 2);
    at += 2 + be16(g + at);
    walk.points += points + 2 * std::uint64_t(contours);
    if (walk.points > MAX_GLYPH_POINTS) return false;
    std::vector<unsigned char> flags(points);
    unsigned char flag = 0, repeats = 0;
    for (std::uint32_t i = 0; i < points; ++i) {
        if (repeats == 0) {
            if (at >= length) return false;
            flag = g[at++];
            if (flag & 8) {
                if (at >= length) return false;
                repeats = g[at++];
            }
        } else {
            --repeats;
        }
        flags[i] = flag;
    }
    // x with bits 2 and 16, then y with bits 4 and 32: a byte, two, or none.
    for (unsigned short_bit : {2u, 4u}) {
        const unsigned same_bit = short_bit * 8;
        std::int32_t value = 0;
        for (std::uint32_t i = 0; i < points; ++i) {
            if (flags[i] & short_bit) {
                if (at >= length) return false;
                value += (flags[i] & same_bit) ? g[at] : -g[at];
                at += 1;
            } else if (!(flags[i] & same_bit)) {
                if (at + 2 > length) return false;
                value += static_cast<std::int16_t>(be16(g + at));
                at += 2;
            }
            const double point = static_cast<std::int16_t>(value);
            if (short_bit == 2) extent.add(point, 0); else extent.add(0, point);
        }
    }
    // A contour that starts off the curve has the reader look at the point after it, also past
    // the last one.
    std::uint32_t next_contour = 0, contour = 0;
    for (std::uint32_t i = 0; i < points; ++i) {
        if (i != next_contour) continue;
        if (!(flags[i] & 1)) {
            if (i + 1 >= points) return false;
            if (flags[i + 1] & 1) ++i;
        }
        next_contour = 1u + be16(g + 10 + 2 * contour++);
    }
    return true;
}

// A glyph made of others: each part's flags, arguments and scale lie inside the glyph, and it
// is placed by an offset (the reader knows no other way); the glyphs it names are walked too,
// to a limited depth and never round in a circle.
bool walk_parts(GlyphWalk& walk, GlyphBytes glyph, Extent& extent) {
    const unsigned char* g = glyph.data;
    const std::uint32_t length = glyph.length;
    std::uint32_t at = 10;
    bool more = true;
    while (more) {
        if (length - at < 4) return false;
        const std::uint16_t flags = be16(g + at);
        const int part = be16(g + at + 2);
        at += 4;
        if (!(flags & 2)) return false;
        const std::uint32_t offsets = (flags & 1) ? 4 : 2;
        const std::uint32_t scales = (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
        if (length - at < offsets + scales) return false;
        float m[6] = {1, 0, 0, 1, 0, 0};
        if (flags & 1) {
            m[4] = static_cast<std::int16_t>(be16(g + at));
            m[5] = static_cast<std::int16_t>(be16(g + at + 2));
        } else {
            m[4] = static_cast<signed char>(g[at]);
            m[5] = static_cast<signed char>(g[at + 1]);
        }
        at += offsets;
        auto scale = [&](std::uint32_t i) { return static_cast<std::int16_t>(be16(g + at + 2 * i)) / 16384.0f; };
        if (scales == 2) {
            m[0] = m[3] = scale(0);
        } else if (scales == 4) {
            m[0] = scale(0);
            m[3] = scale(1);
        } else if (scales == 8) {
            for (std::uint32_t i = 0; i < 4; ++i) m[i] = scale(i);
        }
        at += scales;
        more = flags & 0x20;

        if (part >= walk.source.info.numGlyphs || walk.path.size() >= MAX_GLYPH_DEPTH || ++walk.parts > MAX_GLYPH_PARTS ||
            std::find(walk.path.begin(), walk.path.end(), part) != walk.path.end()) {
            return false;
        }
        auto bytes = glyph_bytes(walk.source, part);
        Extent drawn;
        walk.path.push_back(part);
        const bool walked = bytes && walk_glyph(walk, *bytes, drawn);
        walk.path.pop_back();
        if (!walked) return false;
        if (!drawn.any) continue;
        // The reader places the part's points with its own scale, and stores them in 16 bits.
        const double sx = std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1]);
        const double sy = std::sqrt(double(m[2]) * m[2] + double(m[3]) * m[3]);
        for (double x : {drawn.x0, drawn.x1}) {
            for (double y : {drawn.y0, drawn.y1}) {
                const double px = sx * (m[0] * x + m[2] * y + m[4]), py = sy * (m[1] * x + m[3] * y + m[5]);
                if (std::fabs(px) > 32766 || std::fabs(py) > 32766) return false;
                extent.add(px, py);
            }
        }
    }
    return true;
}

bool walk_glyph(GlyphWalk& walk, GlyphBytes glyph, Extent& extent) {
    if (glyph.length == 0) return true;
    const int contours = static_cast<std::int16_t>(be16(glyph.data));
    if (contours > 0) return walk_contours(walk, glyph, contours, extent);
    if (contours == -1) return walk_parts(walk, glyph, extent);
    return contours == 0;  // other kinds trip a check of the reader
}

Drawn truetype_glyph(const FontSource& source, int glyph) {
    auto bytes = glyph_bytes(source, glyph);
    if (!bytes) return Drawn::Refused;
    if (bytes->length == 0) return Drawn::Nothing;
    // The glyph's box, from its header, is the size of its place in the atlas.
    Extent box;
    const unsigned char* header = bytes->data;
    box.add(static_cast<std::int16_t>(be16(header + 2)), static_cast<std::int16_t>(be16(header + 4)));
    box.add(static_cast<std::int16_t>(be16(header + 6)), static_cast<std::int16_t>(be16(header + 8)));
    if (box.x0 != static_cast<std::int16_t>(be16(header + 2)) || box.y0 != static_cast<std::int16_t>(be16(header + 4))) {
        return Drawn::Refused;  // a box turned inside out
    }
    GlyphWalk walk{source, {glyph}};
    Extent points;
    if (!box.within(extent_limit(source)) || !walk_glyph(walk, *bytes, points)) return Drawn::Refused;
    points.add(0, 0);  // the reader's control point of a line
    if (!points.within(extent_limit(source))) return Drawn::Refused;
    return be16(header) != 0 ? Drawn::Outline : Drawn::Nothing;
}

// CFF: the charstring run as the reader's interpreter runs it, with the checks it lacks.

// The pen of the interpreter, without the drawing: it counts the points and keeps them within
// the limit, so that the interpreter's conversions to integers and the glyph's box stay in range.
struct Pen {
    float limit;
    float first_x = 0, first_y = 0, x = 0, y = 0;
    std::uint64_t vertices = 0;
    bool fits = true;
    void point(float px, float py) { fits = fits && std::fabs(px) <= limit && std::fabs(py) <= limit; }
    void vertex(float px, float py) {
        point(px, py);
        ++vertices;
    }
    void close() {
        if (first_x != x || first_y != y) vertex(first_x, first_y);
    }
    void move(float dx, float dy) {
        close();
        first_x = x = x + dx;
        first_y = y = y + dy;
        vertex(x, y);
    }
    void line(float dx, float dy) {
        x += dx;
        y += dy;
        vertex(x, y);
    }
    void curve(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
        const float cx1 = x + dx1, cy1 = y + dy1, cx2 = cx1 + dx2, cy2 = cy1 + dy2;
        x = cx2 + dx3;
        y = cy2 + dy3;
        vertex(x, y);
        point(cx1, cy1);
        point(cx2, cy2);
    }
};

Drawn run_charstring(const FontSource& source, int glyph) {
    const stbtt_fontinfo& info = source.info;
    Pen pen{static_cast<float>(std::min(32767.0, extent_limit(source)))};
    bool in_header = true, has_subrs = false;
    int mask_bits = 0, calls = 0, sp = 0, steps = 0;
    float s[48];
    stbtt__buf returns[10], subrs = info.subrs;
    stbtt__buf b = stbtt__cff_index_get(info.charstrings, glyph);
    while (b.cursor < b.size) {
        if (!pen.fits || ++steps > MAX_CHARSTRING_STEPS || pen.vertices > MAX_GLYPH_POINTS) return Drawn::Refused;
        int i = 0;
        bool clear_stack = true;
        const int b0 = stbtt__buf_get8(&b);
        switch (b0) {
            case 0x13:  // hintmask
            case 0x14:  // cntrmask
                if (in_header) mask_bits += sp / 2;
                in_header = false;
                // The interpreter skips the mask with a check that fails past the end.
                if ((mask_bits + 7) / 8 > b.size - b.cursor) return Drawn::Refused;
                stbtt__buf_skip(&b, (mask_bits + 7) / 8);
                break;
            case 0x01:  // hstem
            case 0x03:  // vstem
            case 0x12:  // hstemhm
            case 0x17:  // vstemhm
                mask_bits += sp / 2;
                break;
            case 0x15:  // rmoveto
                in_header = false;
                if (sp < 2) return Drawn::Nothing;
                pen.move(s[sp - 2], s[sp - 1]);
                break;
            case 0x04:  // vmoveto
                in_header = false;
                if (sp < 1) return Drawn::Nothing;
                pen.move(0, s[sp - 1]);
                break;
            case 0x16:  // hmoveto
                in_header = false;
                if (sp < 1) return Drawn::Nothing;
                pen.move(s[sp - 1], 0);
                break;
            case 0x05:  // rlineto
                if (sp < 2) return Drawn::Nothing;
                for (; i + 1 < sp; i += 2) pen.line(s[i], s[i + 1]);
                break;
            case 0x06:  // hlineto
            case 0x07:  // vlineto
                if (sp < 1) return Drawn::Nothing;
                for (bool vertical = b0 == 0x07; i < sp; ++i, vertical = !vertical) {
                    vertical ? pen.line(0, s[i]) : pen.line(s[i], 0);
                }
                break;
            case 0x1E:  // vhcurveto
            case 0x1F:  // hvcurveto
                if (sp < 4) return Drawn::Nothing;
                for (bool vertical = b0 == 0x1E; i + 3 < sp; i += 4, vertical = !vertical) {
                    const float last = (sp - i == 5) ? s[i + 4] : 0.0f;
                    if (vertical) {
                        pen.curve(0, s[i], s[i + 1], s[i + 2], s[i + 3], last);
                    } else {
                        pen.curve(s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
                    }
                }
                break;
            case 0x08:  // rrcurveto
                if (sp < 6) return Drawn::Nothing;
                for (; i + 5 < sp; i += 6) pen.curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                break;
            case 0x18:  // rcurveline
                if (sp < 8) return Drawn::Nothing;
                for (; i + 5 < sp - 2; i += 6) pen.curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                if (i + 1 >= sp) return Drawn::Nothing;
                pen.line(s[i], s[i + 1]);
                break;
            case 0x19:  // rlinecurve
                if (sp < 8) return Drawn::Nothing;
                for (; i + 1 < sp - 6; i += 2) pen.line(s[i], s[i + 1]);
                if (i + 5 >= sp) return Drawn::Nothing;
                pen.curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                break;
            case 0x1A:  // vvcurveto
            case 0x1B: {  // hhcurveto
                if (sp < 4) return Drawn::Nothing;
                float f = 0;
                if (sp & 1) f = s[i++];
                for (; i + 3 < sp; i += 4, f = 0) {
                    if (b0 == 0x1B) {
                        pen.curve(s[i], f, s[i + 1], s[i + 2], s[i + 3], 0);
                    } else {
                        pen.curve(f, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
                    }
                }
                break;
            }
            case 0x0A:  // callsubr
                if (!has_subrs) {
                    if (info.fdselect.size) subrs = stbtt__cid_get_glyph_subrs(&info, glyph);
                    has_subrs = true;
                }
                [[fallthrough]];
            case 0x1D: {  // callgsubr
                if (sp < 1) return Drawn::Nothing;
                const int v = static_cast<int>(s[--sp]);
                if (calls >= 10) return Drawn::Nothing;
                returns[calls++] = b;
                b = stbtt__get_subr(b0 == 0x0A ? subrs : info.gsubrs, v);
                if (b.size == 0) return Drawn::Nothing;
                b.cursor = 0;
                clear_stack = false;
                break;
            }
            case 0x0B:  // return
                if (calls <= 0) return Drawn::Nothing;
                b = returns[--calls];
                clear_stack = false;
                break;
            case 0x0E:  // endchar
                pen.close();
                if (!pen.fits) return Drawn::Refused;
                return pen.vertices ? Drawn::Outline : Drawn::Nothing;
            case 0x0C: {  // the flexes
                const int b1 = stbtt__buf_get8(&b);
                if (b1 == 0x22) {  // hflex
                    if (sp < 7) return Drawn::Nothing;
                    pen.curve(s[0], 0, s[1], s[2], s[3], 0);
                    pen.curve(s[4], 0, s[5], -s[2], s[6], 0);
                } else if (b1 == 0x23) {  // flex
                    if (sp < 13) return Drawn::Nothing;
                    pen.curve(s[0], s[1], s[2], s[3], s[4], s[5]);
                    pen.curve(s[6], s[7], s[8], s[9], s[10], s[11]);
                } else if (b1 == 0x24) {  // hflex1
                    if (sp < 9) return Drawn::Nothing;
                    pen.curve(s[0], s[1], s[2], s[3], s[4], 0);
                    pen.curve(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
                } else if (b1 == 0x25) {  // flex1
                    if (sp < 11) return Drawn::Nothing;
                    const float dx = s[0] + s[2] + s[4] + s[6] + s[8];
                    const float dy = s[1] + s[3] + s[5] + s[7] + s[9];
                    float dx6 = s[10], dy6 = s[10];
                    if (std::fabs(dx) > std::fabs(dy)) {
                        dy6 = -dy;
                    } else {
                        dx6 = -dx;
                    }
                    pen.curve(s[0], s[1], s[2], s[3], s[4], s[5]);
                    pen.curve(s[6], s[7], s[8], s[9], dx6, dy6);
                } else {
                    return Drawn::Nothing;
                }
                break;
            }
            default:  // a number
                if (b0 != 255 && b0 != 28 && (b0 < 32 || b0 > 254)) return Drawn::Nothing;
                float f;
                if (b0 == 255) {
                    f = static_cast<float>(static_cast<std::int32_t>(stbtt__buf_get32(&b))) / 0x10000;
                } else {
                    stbtt__buf_skip(&b, -1);
                    f = static_cast<float>(static_cast<std::int16_t>(stbtt__cff_int(&b)));
                }
                if (sp >= 48) return Drawn::Nothing;
                s[sp++] = f;
                clear_stack = false;
                break;
        }
        if (clear_stack) sp = 0;
    }
    return pen.fits ? Drawn::Nothing : Drawn::Refused;  // no endchar
}

// Whether the face has a glyph for `c` that the builder can draw: an outline (a face whose
// glyphs for it are colour pictures only has none), or an empty glyph for a blank character.
bool has_character(const FontSource& source, char32_t c) {
    if (!source.opened) return false;
    const int glyph = stbtt_FindGlyphIndex(&source.info, static_cast<int>(c));
    if (glyph <= 0 || glyph >= source.info.numGlyphs) return false;
    Drawn drawn = Drawn::Refused;
    if (source.info.glyf) {
        drawn = truetype_glyph(source, glyph);
    } else if (static_cast<std::uint32_t>(glyph) < source.cff_glyphs) {
        drawn = run_charstring(source, glyph);
    }
    return drawn == Drawn::Outline || (drawn == Drawn::Nothing && draws_nothing(c));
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

void forget_system_fonts() {
    forget_added_characters();
    LOADED.clear();
    UNUSABLE.clear();
}

}  // namespace quillmarsh::ui
