#pragma once
// The font atlas: Noto Sans Regular and Bold, built into the program, baked at the sizes the
// screens use in points times the content scale, so text stays sharp at every display scaling.
#include "imgui.h"
#include "ui/kit.hpp"

namespace quillmarsh::ui {

// Clears the atlas, adds every face at its size times `scale` and builds it (on any thread: it
// touches no context). The embedded data stays owned by the program.
void build_fonts(ImFontAtlas& atlas, float scale);
// The same into the atlas of `io` at the kit's scale; the body font becomes the default font.
void build_fonts(ImGuiIO& io);

// The baked font; the atlas's default font before build_fonts.
ImFont* font(Font face);

// The glyph ranges: Latin-1, Latin Extended-A, capital sharp s, the general punctuation (German
// quotation marks, dashes, the ellipsis) and the euro sign.
const ImWchar* launcher_glyph_ranges();

}  // namespace quillmarsh::ui
