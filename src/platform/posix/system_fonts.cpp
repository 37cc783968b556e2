// The host's fonts through fontconfig: the fonts sorted by how well they match a sans-serif face
// of the weight asked for, of which those whose character set holds the character.
#include "platform/system_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace quillmarsh::platform {

namespace {

constexpr std::size_t MAX_FONTS = 8;

std::mutex LOCK;  // one configuration for every thread; fontconfig's own locking is not relied on

// The system's configuration with its font list, read at the first call.
FcConfig* configuration() {
    static FcConfig* config = FcInitLoadConfigAndFonts();
    return config;
}

struct Candidate {
    SystemFont font;
    bool bold;
};

}  // namespace

std::vector<SystemFont> fonts_for_character(char32_t code_point, bool bold) {
    std::vector<SystemFont> found;
    if (code_point == 0 || code_point > 0x10FFFF) return found;
    std::lock_guard guard(LOCK);
    FcConfig* config = configuration();
    if (!config) return found;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    if (!pattern || !wanted) {
        if (pattern) FcPatternDestroy(pattern);
        if (wanted) FcCharSetDestroy(wanted);
        return found;
    }
    FcCharSetAddChar(wanted, static_cast<FcChar32>(code_point));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Untrimmed: trimming drops a face whose characters an earlier one has, such as the bold
    // face of a family whose regular face came first.
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    std::vector<Candidate> candidates;
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, static_cast<FcChar32>(code_point))) {
            continue;
        }
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        // The high bits name an instance of a variable font; the face is the low ones.
        SystemFont face{reinterpret_cast<const char*>(file), index & 0xFFFF};
        bool seen = std::any_of(candidates.begin(), candidates.end(), [&face](const Candidate& c) {
            return c.font.path == face.path && c.font.index == face.index;
        });
        if (!seen) candidates.push_back({std::move(face), weight >= FC_WEIGHT_BOLD});
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    if (bold) std::stable_partition(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.bold; });
    for (auto& candidate : candidates) {
        if (found.size() == MAX_FONTS) break;
        found.push_back(std::move(candidate.font));
    }
    return found;
}

}  // namespace quillmarsh::platform
