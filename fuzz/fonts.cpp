// A font file of the system, as the window's font lookup offers it for characters that the
// embedded fonts lack: it is read and checked, and when a face of it gives one of the
// characters, the atlas is built with it once. Property: no crash, sanitizer report or failed
// check of ImGui (which the atlas builder's font reader reports through), whatever the file holds.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "imgui.h"
#include "platform/fs.hpp"
#include "ui/fonts.hpp"
#include "ui/kit.hpp"

// A failed check of ImGui ends the run with its text, so the fuzzer keeps the input.
void quillmarsh::ui::imgui_check_failed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "ImGui check failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}

namespace {

using namespace quillmarsh;

// A blank character, Han, Hangul and one beyond U+FFFF: none of them in the embedded fonts.
const char* const CHARACTERS = "\xE3\x80\x80 \xE5\xB1\xB1 \xED\x95\x9C \xF0\x9F\x98\x80";

struct Fixture {
    Fixture() {
        std::filesystem::create_directories(dir);
        ImGui::SetCurrentContext(context);
        ui::set_scale(1.0f);
        ui::set_font_lookup([this](char32_t, bool) { return std::vector<platform::SystemFont>{{font, 0}}; });
        ui::build_fonts(ImGui::GetIO());
    }
    ~Fixture() {
        ui::set_font_lookup({});
        ImGui::DestroyContext(context);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir = (std::filesystem::temp_directory_path() / ("fuzz-fonts-" + std::to_string(getpid()))).string();
    std::string font = dir + "/font";
    ImGuiContext* context = ImGui::CreateContext();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    fuzz::require(static_cast<bool>(platform::write_file(fixture.font, fuzz::as_text(data, size))), "the font file is written");
    ui::note_drawn_text(CHARACTERS);
    if (ui::add_drawn_characters()) {
        // Back to the embedded faces alone, so that the next input's font is looked for again.
        ui::forget_system_fonts();
        ui::build_fonts(ImGui::GetIO());
    } else {
        ui::forget_system_fonts();
    }
    return 0;
}
