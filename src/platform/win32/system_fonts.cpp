// The system's fonts on Windows: none are looked up yet, so characters beyond the embedded fonts
// are drawn as the replacement glyph.
#include "platform/system_fonts.hpp"

namespace quillmarsh::platform {

std::vector<SystemFont> fonts_for_character(char32_t, bool) { return {}; }

}  // namespace quillmarsh::platform
