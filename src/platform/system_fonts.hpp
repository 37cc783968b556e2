#pragma once
// The system's own fonts, for characters that the embedded fonts lack.
#include <string>
#include <vector>

namespace quillmarsh::platform {

struct SystemFont {
    std::string path;  // the font file (TrueType, OpenType or a collection of them)
    int index = 0;     // the face's index inside a collection file; 0 for a single font
};

// Up to 8 of the system's fonts that have a glyph for `code_point`, best first (the one the
// system itself would draw it with leads), each file and face once; with `bold`, bold faces
// lead where the system has them. Empty when none has it or the system's font service cannot
// be asked. Any thread; the first call may take a while (the system's font list is read then).
std::vector<SystemFont> fonts_for_character(char32_t code_point, bool bold);

}  // namespace quillmarsh::platform
