/*
 * Builds complete font files in memory from a TestFont, byte by byte, and offers helpers that look
 * at text and at drawn glyphs. make_test_font collects the tables, taking the outlines from
 * truetype_glyph or from cff_table, and writes the directory last, when the sizes are known. Most
 * faults are put in where the bytes concerned are made, so the rest of the font stays readable;
 * PartOutsideGlyf needs both a glyph made of a part and a changed location. The helper that counts
 * replacement glyphs reads the current ImGui context and needs a rendered frame to count anything.
 */
#include "test_fonts.hpp"

#include <cstdint>

#include "imgui_internal.h"

namespace quillmarsh::test {

namespace {

// Font files store numbers with the high byte first. Negative values come out in two's complement:
// -120 becomes FF 88. Anything above 16 bits is cut off.
void put16(std::string& out, int value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<int>(value >> 16));
    put16(out, static_cast<int>(value & 0xFFFF));
}

// The tag must have four characters, as the directory copies exactly four; a shorter name is
// filled up with a space, as in "CFF ".
struct Table {
    const char* tag;
    std::string data;
};

// Glyph 0 is empty, glyph 1 the character's, glyph 2 empty, glyph 3 the square.
constexpr int GLYPHS = 4;
// The vertical metrics of Noto Sans CJK, in units of 1000 to the em.
constexpr int ASCENT = 1160;
constexpr int DESCENT = -288;

// Left, bottom, right, top: for a side of 1000 that is 0, -120, 1000, 880. The box takes bytes 2
// to 9 of a glyph, right after the contour count, and truetype_glyph relies on these positions
// when it overwrites some of them.
void put_box(std::string& glyph, int side) {
    put16(glyph, 0);
    put16(glyph, -120);
    put16(glyph, side);
    put16(glyph, side - 120);
}

// The square; with `off_point`, a second contour of one point off the curve after it.
std::string square(int side, bool off_point = false) {
    std::string glyph;
    put16(glyph, off_point ? 2 : 1);
    put_box(glyph, side);
    put16(glyph, 3);  // the last point of a contour
    if (off_point) put16(glyph, 4);
    put16(glyph, 0);  // no instructions
    for (int i = 0; i < 4; ++i) glyph.push_back(0x01);  // on the curve, two-byte coordinates
    if (off_point) glyph.push_back(0x00);
    // Coordinates are steps from the point before, all x before all y. With a side of 1000 the
    // points are (0, -120), (0, 880), (1000, 880) and (1000, -120). The extra point then lies at
    // (500, 380).
    for (int dx : {0, 0, side, 0}) put16(glyph, dx);
    if (off_point) put16(glyph, -side / 2);
    for (int dy : {-120, side, 0, -side}) put16(glyph, dy);
    if (off_point) put16(glyph, side / 2);
    return glyph;
}

// A glyph made of `part` with these flags: two-byte arguments (0, 0), and a scale of 1 when
// bit 8 is set.
std::string made_of(int part, int flags, int side) {
    std::string glyph;
    // A contour count of -1 marks a glyph made of parts. The flags passed in never announce a
    // further part, so the list ends after this one.
    put16(glyph, -1);
    put_box(glyph, side);
    put16(glyph, flags);
    put16(glyph, part);
    put16(glyph, 0);
    put16(glyph, 0);
    if (flags & 8) put16(glyph, 0x4000);
    return glyph;
}

// Gives the bytes of glyph 1. Faults that belong to other tables fall through to the default and
// leave the outline intact.
std::string truetype_glyph(const TestFont& shape) {
    switch (shape.fault) {
        case TestFault::SelfPart: return made_of(1, 0x0003, shape.side);
        // The glyph itself is well formed here; make_test_font moves the location of part 3 out of
        // the table.
        case TestFault::PartOutsideGlyf: return made_of(3, 0x0003, shape.side);
        // Without flag bit 2 the two zero arguments are point numbers to be matched, not an
        // offset.
        case TestFault::PartByPoints: return made_of(3, 0x0001, shape.side);
        case TestFault::LastPointOffCurve: return square(shape.side, true);
        case TestFault::ManyPoints: {
            std::string glyph = square(shape.side);
            // Bytes 10 and 11 follow the count and the box. The last point's index becomes 65534,
            // hence 65535 points, while the data still holds four.
            return glyph.replace(10, 2, "\xFF\xFE");  // the contour's last point
        }
        case TestFault::BoxInsideOut: {
            std::string glyph = square(shape.side);
            std::string box;
            put16(box, shape.side);
            put16(box, -120);
            put16(box, 0);
            // Overwrites left, bottom and right, six bytes from byte 2 on: the left edge becomes
            // the side, the right edge 0, and the top stays.
            return glyph.replace(2, 6, box);
        }
        default: return shape.glyph == TestGlyph::Parts ? made_of(3, 0x000B, shape.side) : square(shape.side);
    }
}

// CFF: numbers, DICT offsets of a fixed size, and INDEXes with four-byte offsets.
std::string number(int value) {
    std::string out;
    // Small values fit one byte: -107 is stored as 32, 0 as 139 and 107 as 246. Others take the
    // prefix 28 and two bytes. Both DICTs and charstrings read these forms.
    if (value >= -107 && value <= 107) {
        out.push_back(static_cast<char>(value + 139));
    } else {
        out.push_back(28);
        put16(out, value);
    }
    return out;
}

// Takes five bytes whatever the value, which lets cff_table measure a dict before its offsets are
// known.
std::string offset(std::uint32_t value) {
    std::string out(1, 29);
    put32(out, value);
    return out;
}

// Layout: count, offset size, one offset more than there are items, then the data. {"Test"} gives
// the offsets 1 and 5 and 2 + 1 + 8 + 4 = 15 bytes. An empty list is the two-byte count alone.
std::string index_of(const std::vector<std::string>& items) {
    std::string out;
    put16(out, static_cast<int>(items.size()));
    if (items.empty()) return out;
    out.push_back(4);
    // Offsets count from the byte before the data, so the first is 1; each later one marks the end
    // of an item and the start of the next.
    std::uint32_t at = 1;
    put32(out, at);
    for (const std::string& item : items) put32(out, at += static_cast<std::uint32_t>(item.size()));
    for (const std::string& item : items) out += item;
    return out;
}

// Charstring operators. The byte 0x1D calls a global subroutine here, while in a DICT the same
// byte, 29, starts the number written by offset().
constexpr char HSTEMHM = 0x12, HINTMASK = 0x13, RMOVETO = 0x15, RLINETO = 0x05, CALLSUBR = 0x0A, CALLGSUBR = 0x1D,
               RETURN = 0x0B, ENDCHAR = 0x0E;

// The square: one hinted stem, a line of its own, one from a local and one from a global
// subroutine (each the first of its list), and the line that closes it.
std::string square_charstring(const TestFont& shape) {
    if (shape.glyph == TestGlyph::Empty) return std::string(1, ENDCHAR);
    const int side = shape.side;
    std::string cs = number(-120) + number(side) + HSTEMHM;
    // The mask has one bit per stem, so one stem takes one byte, and its top bit switches that
    // stem on.
    if (shape.fault != TestFault::HintMaskPastEnd) cs += std::string(1, HINTMASK) + '\x80';
    // Moves to (0, -120) and draws the bottom edge to (side, -120).
    cs += number(0) + number(-120) + RMOVETO + number(side) + number(0) + RLINETO;
    if (shape.fault == TestFault::HintMaskPastEnd) return cs + HINTMASK;
    if (shape.fault == TestFault::SubroutineNest) cs += number(-107) + CALLGSUBR;
    // Subroutine numbers are stored less 107, the bias for short lists: -107 calls local
    // subroutine 0, which draws the right edge upwards, and 1 - 107 calls global subroutine 1,
    // which draws the top edge back to the left. ENDCHAR closes the outline.
    return cs + number(-107) + CALLSUBR + number(1 - 107) + CALLGSUBR + ENDCHAR;
}

std::vector<std::string> global_subroutines(const TestFont& shape) {
    // Number 0 is called only under SubroutineNest; number 1 draws the top edge.
    std::vector<std::string> subrs = {std::string(), number(-shape.side) + number(0) + RLINETO + RETURN};
    if (shape.fault != TestFault::SubroutineNest) return subrs;
    // Subroutine k calls k + 2 four times; the last ones draw a point each.
    subrs.resize(20);
    for (int k = 0; k < 20; k += 2) {
        // Only even numbers take part, which keeps number 1 as it is for the square. From 0 to 18
        // there are ten levels, so the last one runs 4^9 = 262144 times for a single glyph.
        for (int call = 0; call < 4 && k + 2 < 20; ++call) subrs[k] += number(k + 2 - 107) + CALLGSUBR;
        if (k + 2 >= 20) subrs[k] += number(0) + number(0) + RLINETO;
        subrs[k] += RETURN;
    }
    return subrs;
}

std::string cff_table(const TestFont& shape) {
    const bool cid = shape.outlines == TestOutlines::CidCff;
    const std::string notdef(1, ENDCHAR);
    // One charstring per glyph, in glyph order; only glyph 1 can draw.
    const std::string charstrings = index_of({notdef, square_charstring(shape), notdef, notdef});
    const std::string gsubrs = index_of(global_subroutines(shape));
    const std::string subrs = index_of({number(0) + number(shape.side) + RLINETO + RETURN});
    const std::string names = index_of({"Test"});
    const std::string strings = index_of({"Adobe", "Identity"});
    // The glyphs' names or CIDs (1 to 3) come right before their charstrings.
    std::string charset(1, 0);
    for (int glyph = 1; glyph < GLYPHS; ++glyph) put16(charset, glyph);
    // The top dict's size does not depend on the offsets in it.
    auto top_dict = [&](std::uint32_t at_charstrings, std::uint32_t at_private, std::uint32_t at_fd_array,
                        std::uint32_t at_fd_select) {
        std::string dict;
        // This operator has to come first in the dict and makes the font keyed by CID. String
        // numbers up to 390 are predefined, so 391 and 392 are the two entries of `strings`.
        if (cid) dict += number(391) + number(392) + number(0) + "\x0C\x1E";  // Adobe-Identity-0
        // The charset is found from its place right before the charstrings. In the measuring call
        // with zeros the subtraction wraps round, which does not matter, since only the length is
        // used.
        dict += offset(at_charstrings) + '\x11' + offset(at_charstrings - static_cast<std::uint32_t>(charset.size())) + '\x0F';
        if (cid) {
            dict += offset(at_fd_array) + "\x0C\x24" + offset(at_fd_select) + "\x0C\x25";
        } else {
            // The size comes before the position: 6 is the five bytes of an offset and its
            // one-byte operator.
            dict += offset(6) + offset(at_private) + '\x12';
        }
        return dict;
    };
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    const std::string header = std::string("\x01\x00\x04\x04", 4);
    // The sum of everything that stands before the charstrings. It must follow the order in which
    // the parts are joined at the end; a part added there but not here would shift every offset.
    const std::uint32_t at_charstrings = static_cast<std::uint32_t>(header.size() + names.size() +
                                                                    index_of({top_dict(0, 0, 0, 0)}).size() +
                                                                    strings.size() + gsubrs.size() + charset.size());
    std::uint32_t at = at_charstrings + static_cast<std::uint32_t>(charstrings.size());
    // Each Private DICT (of six bytes) names its subroutines right after it.
    auto private_dict = [&] { return offset(shape.fault == TestFault::SubrsOutside ? 50u << 20 : 6) + '\x13'; };
    // Holds what follows the charstrings. Positions are counted from the start of the table, so
    // each is `at` plus the length of the tail so far.
    std::string tail;
    std::uint32_t at_private = 0, at_fd_array = 0, at_fd_select = 0;
    if (!cid) {
        at_private = at;
        tail = private_dict() + subrs;
    } else {
        const std::uint32_t private_size = static_cast<std::uint32_t>(private_dict().size());
        // Each font dict has its own Private DICT and subroutines. The offset to the subroutines
        // counts from the Private DICT itself, so both copies are the same bytes and the second
        // lies one block further on.
        const std::uint32_t block = private_size + static_cast<std::uint32_t>(subrs.size());
        for (int fd = 0; fd < 2; ++fd) tail += private_dict() + subrs;
        at_fd_array = at + static_cast<std::uint32_t>(tail.size());
        std::vector<std::string> dicts;
        for (std::uint32_t fd = 0; fd < 2; ++fd) dicts.push_back(offset(private_size) + offset(at + fd * block) + '\x12');
        tail += index_of(dicts);
        at_fd_select = at + static_cast<std::uint32_t>(tail.size());
        // Format 3: glyph 0 in font dict 0, glyphs 1 to 3 in font dict 1.
        std::string select = "\x03";
        put16(select, 2);
        // With the gap the ranges begin at glyphs 2 and 3, which leaves glyphs 0 and 1 without a
        // font dict.
        put16(select, shape.fault == TestFault::FdSelectGap ? 2 : 0);
        select.push_back(0);
        put16(select, shape.fault == TestFault::FdSelectGap ? 3 : 1);
        select.push_back(shape.fault == TestFault::FdPastArray ? 5 : 1);
        // Ends the last range: the number one past the last glyph.
        put16(select, GLYPHS);
        tail += select;
    }
    const std::uint32_t end = at + static_cast<std::uint32_t>(tail.size());
    // Only offsets are changed here, and the intact data stays in the table. A moved FDArray
    // matters only for CidCff and a moved Private DICT only for Cff, as top_dict writes just the
    // one its kind uses.
    switch (shape.fault) {
        case TestFault::FdArrayFarOutside: at_fd_array = 400u << 20; break;
        case TestFault::FdArrayInside: {
            at_fd_array = end;
            // An INDEX of one item with offsets 1 and 1 << 20, so it claims 1048575 bytes, but the
            // table ends right after the offsets.
            put16(tail, 1);
            tail.push_back(4);
            put32(tail, 1);
            put32(tail, 1u << 20);
            break;
        }
        case TestFault::CharStringsOutside:
            return header + names + index_of({top_dict(100u << 20, at_private, at_fd_array, at_fd_select)}) + strings +
                   gsubrs + charset + charstrings + tail;
        // Five of the dict's six bytes then lie past the end of the table.
        case TestFault::PrivateOutside: at_private = end - 1; break;
        default: break;
    }
    return header + names + index_of({top_dict(at_charstrings, at_private, at_fd_array, at_fd_select)}) + strings +
           gsubrs + charset + charstrings + tail;
}

}  // namespace

std::string make_test_font(const TestFont& shape) {
    std::vector<Table> tables;
    // The character map: Windows, full Unicode (format 13) or the basic plane (format 4).
    {
        // An Empty font still maps its characters, to the glyph without contours, so a lookup
        // succeeds and nothing is drawn.
        const std::uint32_t glyph = shape.glyph == TestGlyph::Empty ? 2 : 1;
        std::string cmap;
        put16(cmap, 0);
        put16(cmap, 1);
        put16(cmap, 3);
        put16(cmap, shape.map == TestMap::Groups ? 10 : 1);
        // The subtable starts after the four-byte header and its single eight-byte record.
        put32(cmap, 12);
        if (shape.map == TestMap::Groups) {
            // Ranges are written in the order given, and the format wants them ascending, so the
            // caller has to list them that way.
            const auto groups = static_cast<std::uint32_t>(shape.characters.size());
            put16(cmap, 13);
            put16(cmap, 0);
            // The length counts 16 bytes of header and 12 per group: two ranges make 40.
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
            // Search hints: twice the largest power of two that fits the segment count, and its
            // exponent. Three segments give 4 and 1, and the rest written below is 6 - 4 = 2.
            int range = 2, selector = 0;
            while (range * 2 <= segments * 2) range *= 2, ++selector;
            std::string body, ends, starts, deltas, offsets, glyphs;
            int listed = 0;
            for (int i = 0; i < segments; ++i) {
                const auto [first, last] = ranges[static_cast<std::size_t>(i)];
                put16(ends, static_cast<int>(last));
                put16(starts, static_cast<int>(first));
                const bool final = i == segments - 1;
                // The closing segment has no list; a delta of 1 takes U+FFFF round to glyph 0.
                put16(deltas, final ? 1 : 0);
                // Counted from this entry's own position: past the remaining offsets, then past
                // the glyphs already listed. For the ranges A-C and a-a, three segments with the
                // closing one, the offsets are 6, 10 and 0.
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
            // The format's reserved field between the end and the start codes.
            put16(body, 0);
            body += starts + deltas + offsets + glyphs;
            put16(cmap, 4);
            // The length includes the six bytes of format, length and language that stand before
            // the body.
            put16(cmap, static_cast<int>(6 + body.size()));
            put16(cmap, 0);
            cmap += body;
        }
        tables.push_back({"cmap", cmap});
    }
    if (shape.glyph != TestGlyph::NoOutlines && shape.outlines != TestOutlines::TrueType) {
        tables.push_back({"CFF ", cff_table(shape)});
    } else if (shape.glyph != TestGlyph::NoOutlines) {
        // Empty strings give two equal neighbouring locations, which means a glyph without an
        // outline. Glyph 3 is the square that made_of refers to.
        const std::string glyphs[GLYPHS] = {"", truetype_glyph(shape), "", square(shape.side)};
        std::string glyf, loca;
        for (const std::string& glyph : glyphs) {
            put32(loca, static_cast<std::uint32_t>(glyf.size()));
            glyf += glyph;
        }
        // One location more than there are glyphs, as a glyph's length is the distance to the next
        // location.
        put32(loca, static_cast<std::uint32_t>(glyf.size()));
        // Locations 3 and 4 are at bytes 12 to 19. They become 0x00F00000 and 0x00F00100: a glyph
        // of 256 bytes, 15 MB on.
        if (shape.fault == TestFault::PartOutsideGlyf) loca.replace(12, 8, "\x00\xF0\x00\x00\x00\xF0\x01\x00", 8);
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
        // The two eight-byte dates, left at zero.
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
        // Normally the height is 1160 + 288 = 1448 units; under TinyHeight it is 10, while the
        // outlines keep their size.
        put16(hhea, shape.fault == TestFault::TinyHeight ? 10 : ASCENT);
        put16(hhea, shape.fault == TestFault::TinyHeight ? 0 : DESCENT);
        put16(hhea, 0);
        put16(hhea, shape.advance);
        hhea.append(22, '\0');
        // The number of full advance and bearing pairs, which must agree with what hmtx holds.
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
        // The short form of the table, which holds nothing but the glyph count.
        put32(maxp, 0x00005000);
        put16(maxp, GLYPHS);
        tables.push_back({"maxp", maxp});
    }

    std::string font;
    put32(font, shape.outlines == TestOutlines::TrueType ? 0x00010000 : 0x4F54544F);  // "OTTO" for CFF
    put16(font, static_cast<int>(tables.size()));
    font.append(6, '\0');  // the search hints, which no reader here needs
    // Table data starts after the 12-byte header and 16 bytes per directory entry: 12 + 16 * 7 =
    // 124 for a TrueType font with all its tables.
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    std::string data;
    for (const Table& table : tables) {
        font.append(table.tag, 4);
        put32(font, 0);
        // The data so far has been padded to a multiple of four, so each table starts aligned. The
        // length written next is the one without padding.
        put32(font, offset + static_cast<std::uint32_t>(data.size()));
        put32(font, static_cast<std::uint32_t>(table.data.size()));
        data += table.data;
        while (data.size() % 4) data.push_back('\0');
    }
    return font + data;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    // Room for the longest sequence of four bytes and the closing zero that ImGui writes.
    char buffer[5];
    for (char32_t c : text) out += ImTextCharToUtf8(buffer, static_cast<unsigned int>(c));
    return out;
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    const char* end = utf8.data() + utf8.size();
    for (const char* at = utf8.data(); at < end;) {
        unsigned int c = 0;
        // Moves on by the bytes consumed. Malformed input comes out as the replacement character,
        // and passing `end` keeps the reader inside a view that has no closing zero.
        at += ImTextCharFromUtf8(&c, at, end);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// A glyph is a rectangle with one vertex at its upper left texture corner, so counting the
// vertices with a replacement glyph's corner counts the glyphs. Exact comparison works because
// ImGui copies the coordinates of an unclipped glyph unchanged.
int replacement_glyphs_drawn() {
    std::vector<ImVec2> corners;
    for (const ImFont* face : ImGui::GetIO().Fonts->Fonts) {
        if (face->FallbackGlyph) corners.emplace_back(face->FallbackGlyph->U0, face->FallbackGlyph->V0);
    }
    int drawn = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    // There is no draw data before the first rendered frame; the count is then 0.
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
            for (const ImVec2& corner : corners) {
                if (vertex.uv.x == corner.x && vertex.uv.y == corner.y) ++drawn;
            }
        }
    }
    return drawn;
}

// The plain lookup would return the replacement glyph for a missing character and so could not
// tell the two cases apart.
bool has_own_glyph(ImFont* face, char32_t c) { return face->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr; }

}  // namespace quillmarsh::test
