#pragma once
// The font atlas: Noto Sans Regular and Bold, built into the program, baked at the sizes the
// screens use.
#include "imgui.h"
#include "ui/kit.hpp"

namespace quillmarsh::ui {

// Adds every face and size to the atlas and builds it (on any thread: it touches no context).
// The embedded data stays owned by the program.
void build_fonts(ImFontAtlas& atlas);
// The same into the atlas of `io`, whose default font becomes the body font.
void build_fonts(ImGuiIO& io);

// The baked font; the atlas's default font before build_fonts.
ImFont* font(Font face);

// The glyph ranges: Latin-1, Latin Extended-A, capital sharp s, the general punctuation (German
// quotation marks, dashes, the ellipsis) and the euro sign.
const ImWchar* launcher_glyph_ranges();

}  // namespace quillmarsh::ui
