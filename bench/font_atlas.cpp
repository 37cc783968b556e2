// The font atlas benchmark (host): the time to bake the embedded faces at 100 %, 150 % and 200 %,
// then the time of one rebuild that adds 200 Han characters at 150 % (the system's fonts through
// fontconfig: fonts-noto-cjk), with the atlas's size before and after, and the atlas's size with
// as many Han characters as may be added, at 100 %, 150 % and 200 %. Median of N runs.
//
//   font_atlas [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/fonts.hpp"
#include "ui/kit.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double time_ms(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time of this thread, which a busy machine does not stretch as it does the wall clock.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// `count` Han characters spread over the unified block, as a UTF-8 text.
std::string han_text(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        auto c = static_cast<unsigned>(0x4E00 + i * 97 % 0x5200);
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// A context whose atlas holds the embedded faces at `scale`, with no added characters.
ImGuiContext* fresh_context(float scale) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    quillmarsh::ui::set_scale(scale);
    quillmarsh::ui::forget_added_characters();
    quillmarsh::ui::build_fonts(ImGui::GetIO());
    return context;
}

struct Added {
    double milliseconds, cpu_milliseconds;
    int width, height;
};

Added add_characters(float scale, int count) {
    ImGuiContext* context = fresh_context(scale);
    quillmarsh::ui::note_drawn_text(han_text(count));
    Added added{};
    const double cpu = thread_cpu_ms();
    added.milliseconds = time_ms([] { quillmarsh::ui::add_drawn_characters(); });
    added.cpu_milliseconds = thread_cpu_ms() - cpu;
    added.width = ImGui::GetIO().Fonts->TexWidth;
    added.height = ImGui::GetIO().Fonts->TexHeight;
    ImGui::DestroyContext(context);
    return added;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    std::printf("font atlas, median of %d runs\n", runs);
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        std::vector<double> samples;
        int width = 0, height = 0;
        for (int run = 0; run < runs; ++run) {
            ImFontAtlas atlas;
            quillmarsh::ui::forget_added_characters();
            samples.push_back(time_ms([&] { quillmarsh::ui::build_fonts(atlas, scale); }));
            width = atlas.TexWidth;
            height = atlas.TexHeight;
        }
        std::printf("  embedded faces at %3.0f %%: %7.1f ms, atlas %d x %d\n", scale * 100, median_ms(samples), width,
                    height);
    }
    // The first run reads the system's font list and the font files; the median is a rebuild
    // with them at hand.
    std::vector<double> samples, cpu_samples;
    Added last{};
    for (int run = 0; run < runs + 1; ++run) {
        last = add_characters(1.5f, 200);
        if (run > 0) samples.push_back(last.milliseconds);
        if (run > 0) cpu_samples.push_back(last.cpu_milliseconds);
        if (run == 0) std::printf("  200 Han characters at 150 %%, first time: %7.1f ms\n", last.milliseconds);
    }
    std::printf("  200 Han characters at 150 %%, one rebuild: %7.1f ms, %7.1f ms of CPU (target <= 100), atlas %d x %d\n",
                median_ms(samples), median_ms(cpu_samples), last.width, last.height);
    const int cap = static_cast<int>(quillmarsh::ui::MAX_ADDED_CHARACTERS);
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Added full = add_characters(scale, cap + 20);
        std::printf("  %d Han characters (the cap) at %3.0f %%: %7.1f ms, atlas %d x %d (bound %d x %d)\n", cap,
                    scale * 100, full.milliseconds, full.width, full.height, quillmarsh::ui::MAX_ATLAS_SIDE,
                    quillmarsh::ui::MAX_ATLAS_SIDE);
    }
    quillmarsh::ui::set_scale(1.0f);
    return 0;
}
