#pragma once
// The font atlas: Noto Sans Regular and Bold, built into the program, baked at the sizes the
// screens use in points times the content scale, so text stays sharp at every display scaling.
//
// Latin, Greek and Cyrillic are baked from the start. Every other character is added when it is
// first drawn: the kit notes, while a frame is drawn, the characters that no baked face has, and
// between frames add_drawn_characters merges them into every face at its size and rebuilds the
// atlas. They come from the embedded fonts where those have them, else from a font of the system
// that has an outline for them (the bold faces from a bold font where the system has one). A
// character no font has, and every one past MAX_ADDED_CHARACTERS, is drawn as the replacement
// glyph. Scripts are drawn character by character in stored order: no right-to-left order, no
// joining and no shaping.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "platform/system_fonts.hpp"
#include "ui/kit.hpp"

namespace quillmarsh::ui {

// The most characters added to the baked ones; with them the atlas stays within
// MAX_ATLAS_SIDE x MAX_ATLAS_SIDE up to scale 2. At a larger scale only as many of them are baked
// as fit the same area; the rest are drawn as the replacement glyph.
inline constexpr std::size_t MAX_ADDED_CHARACTERS = 640;
inline constexpr int MAX_ATLAS_SIDE = 4096;

// Clears the atlas, adds every face at its size times `scale` with the characters added so far
// and builds it. On another thread than the GUI thread only while none have been added (the
// window's first atlas, made beside the window). The embedded data and the fonts read from the
// system stay owned by this module.
void build_fonts(ImFontAtlas& atlas, float scale);
// The same into the atlas of `io` at the kit's scale; the body font becomes the default font.
void build_fonts(ImGuiIO& io);

// The baked font; the atlas's default font before build_fonts.
ImFont* font(Font face);

// The glyph ranges baked from the start: Latin-1, Latin Extended-A, Greek, Cyrillic with its
// supplement, capital sharp s, the general punctuation (German quotation marks, dashes, the
// ellipsis), the euro sign and the replacement character.
const ImWchar* launcher_glyph_ranges();

// Notes the characters of a text drawn in this frame that no baked face has (GUI thread). Text
// whose characters are all baked costs one glyph-table lookup per character beyond ASCII and no
// allocation; a character is looked for once, found or not.
void note_drawn_text(std::string_view text);

// Between frames, on the GUI thread (the window shell and the UI tests' harness): adds the
// characters noted since the last call to the current context's atlas and rebuilds it. True when
// it was rebuilt; the renderer's copy of the atlas is then the caller's to remake.
bool add_drawn_characters();

// Starts again with no added or noted characters (the UI tests' harness, before its atlas).
void forget_added_characters();

// Where the fonts of a character are looked for: the system's (platform::fonts_for_character)
// unless a test sets another one; an empty function sets the system's again.
using FontLookup = std::function<std::vector<platform::SystemFont>(char32_t code_point, bool bold)>;
void set_font_lookup(FontLookup lookup);

// Forgets the added characters and the faces of the system's fonts read so far, so that the next
// lookup reads them again (the fuzz target, between its inputs; the atlas must be built again
// before it is drawn with).
void forget_system_fonts();

}  // namespace quillmarsh::ui
