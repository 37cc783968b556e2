// Stand-in until the host looks the fonts up: none is found.
#include "platform/system_fonts.hpp"

namespace quillmarsh::platform {

std::vector<SystemFont> fonts_for_character(char32_t, bool) { return {}; }

}  // namespace quillmarsh::platform
