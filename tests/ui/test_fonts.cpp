#include "test_fonts.hpp"

#include <cstdint>

#include "imgui_internal.h"

namespace quillmarsh::test {

namespace {

void put16(std::string& out, int value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<int>(value >> 16));
    put16(out, static_cast<int>(value & 0xFFFF));
}

struct Table {
    const char* tag;
    std::string data;
};

// Glyph 0 is empty, glyph 1 the square, glyph 2 empty.
constexpr int GLYPHS = 3;
// The vertical metrics of Noto Sans CJK, in units of 1000 to the em.
constexpr int ASCENT = 1160;
constexpr int DESCENT = -288;

std::string square(int side) {
    std::string glyph;
    put16(glyph, 1);  // one contour
    put16(glyph, 0);
    put16(glyph, -120);
    put16(glyph, side);
    put16(glyph, side - 120);
    put16(glyph, 3);  // its last point
    put16(glyph, 0);  // no instructions
    for (int i = 0; i < 4; ++i) glyph.push_back(0x01);  // on the curve, two-byte coordinates
    for (int dx : {0, 0, side, 0}) put16(glyph, dx);
    for (int dy : {-120, side, 0, -side}) put16(glyph, dy);
    return glyph;
}

}  // namespace

std::string make_test_font(const TestFont& shape) {
    std::vector<Table> tables;
    // The character map: Windows, full Unicode (format 13) or the basic plane (format 4).
    {
        const std::uint32_t glyph = shape.glyph == TestGlyph::Empty ? 2 : 1;
        std::string cmap;
        put16(cmap, 0);
        put16(cmap, 1);
        put16(cmap, 3);
        put16(cmap, shape.map == TestMap::Groups ? 10 : 1);
        put32(cmap, 12);
        if (shape.map == TestMap::Groups) {
            const auto groups = static_cast<std::uint32_t>(shape.characters.size());
            put16(cmap, 13);
            put16(cmap, 0);
            put32(cmap, 16 + 12 * groups);
            put32(cmap, 0);
            put32(cmap, groups);
            for (const auto& [first, last] : shape.characters) {
                put32(cmap, first);
                put32(cmap, last);
                put32(cmap, glyph);
            }
        } else {
            // Each range a segment whose list gives every character the glyph; the last segment
            // ends the map at U+FFFF.
            auto ranges = shape.characters;
            ranges.push_back({0xFFFF, 0xFFFF});
            const int segments = static_cast<int>(ranges.size());
            int range = 2, selector = 0;
            while (range * 2 <= segments * 2) range *= 2, ++selector;
            std::string body, ends, starts, deltas, offsets, glyphs;
            int listed = 0;
            for (int i = 0; i < segments; ++i) {
                const auto [first, last] = ranges[static_cast<std::size_t>(i)];
                put16(ends, static_cast<int>(last));
                put16(starts, static_cast<int>(first));
                const bool final = i == segments - 1;
                put16(deltas, final ? 1 : 0);
                int offset = final ? 0 : 2 * (segments - i) + 2 * listed;
                if (i == 0 && shape.map == TestMap::SegmentsBeyond) offset = 0xFFF0;
                put16(offsets, offset);
                for (char32_t c = first; !final && c <= last; ++c, ++listed) put16(glyphs, static_cast<int>(glyph));
            }
            put16(body, segments * 2);
            put16(body, range);
            put16(body, selector);
            put16(body, segments * 2 - range);
            body += ends;
            put16(body, 0);
            body += starts + deltas + offsets + glyphs;
            put16(cmap, 4);
            put16(cmap, static_cast<int>(6 + body.size()));
            put16(cmap, 0);
            cmap += body;
        }
        tables.push_back({"cmap", cmap});
    }
    if (shape.glyph != TestGlyph::NoOutlines) {
        std::string glyf = square(shape.side);
        std::string loca;
        for (std::uint32_t offset : {0u, 0u, static_cast<std::uint32_t>(glyf.size()), static_cast<std::uint32_t>(glyf.size())}) {
            put32(loca, offset);
        }
        tables.push_back({"glyf", glyf});
        tables.push_back({"loca", loca});
    }
    {
        std::string head;
        put32(head, 0x00010000);
        put32(head, 0x00010000);
        put32(head, 0);
        put32(head, 0x5F0F3CF5);
        put16(head, 0);
        put16(head, 1000);  // units to the em
        head.append(16, '\0');
        put16(head, 0);
        put16(head, -120);
        put16(head, shape.side);
        put16(head, shape.side - 120);
        put16(head, 0);
        put16(head, 8);
        put16(head, 2);
        put16(head, 1);  // long glyph locations
        put16(head, 0);
        tables.push_back({"head", head});
    }
    {
        std::string hhea;
        put32(hhea, 0x00010000);
        put16(hhea, ASCENT);
        put16(hhea, DESCENT);
        put16(hhea, 0);
        put16(hhea, shape.advance);
        hhea.append(22, '\0');
        put16(hhea, GLYPHS);
        tables.push_back({"hhea", hhea});
    }
    {
        std::string hmtx;
        for (int glyph = 0; glyph < GLYPHS; ++glyph) {
            put16(hmtx, shape.advance);
            put16(hmtx, 0);
        }
        tables.push_back({"hmtx", hmtx});
    }
    {
        std::string maxp;
        put32(maxp, 0x00005000);
        put16(maxp, GLYPHS);
        tables.push_back({"maxp", maxp});
    }

    std::string font;
    put32(font, 0x00010000);
    put16(font, static_cast<int>(tables.size()));
    font.append(6, '\0');  // the search hints, which no reader here needs
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    std::string data;
    for (const Table& table : tables) {
        font.append(table.tag, 4);
        put32(font, 0);
        put32(font, offset + static_cast<std::uint32_t>(data.size()));
        put32(font, static_cast<std::uint32_t>(table.data.size()));
        data += table.data;
        while (data.size() % 4) data.push_back('\0');
    }
    return font + data;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    char buffer[5];
    for (char32_t c : text) out += ImTextCharToUtf8(buffer, static_cast<unsigned int>(c));
    return out;
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    const char* end = utf8.data() + utf8.size();
    for (const char* at = utf8.data(); at < end;) {
        unsigned int c = 0;
        at += ImTextCharFromUtf8(&c, at, end);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

int replacement_glyphs_drawn() {
    std::vector<ImVec2> corners;
    for (const ImFont* face : ImGui::GetIO().Fonts->Fonts) {
        if (face->FallbackGlyph) corners.emplace_back(face->FallbackGlyph->U0, face->FallbackGlyph->V0);
    }
    int drawn = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
            for (const ImVec2& corner : corners) {
                if (vertex.uv.x == corner.x && vertex.uv.y == corner.y) ++drawn;
            }
        }
    }
    return drawn;
}

bool has_own_glyph(ImFont* face, char32_t c) { return face->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr; }

}  // namespace quillmarsh::test
