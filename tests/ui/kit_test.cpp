// The kit's helpers with texts from outside: they draw any text whole, and none of them trips a
// check of ImGui (a failed check fails the test by itself, see imgui_checks.cpp).
#include "ui/kit.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"

namespace quillmarsh {
namespace {

struct HardText {
    const char* what;
    std::string text;
};

std::vector<HardText> hard_texts() {
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "word" + std::to_string(i) + " ";
    return {
        {"empty", ""},
        {"very long", long_text},
        {"only spaces", "     "},
        {"only ##", "##"},
        {"### inside", "a###b"},
        {"format marks", "%s%n{}"},
        {"a lone combining mark", "\xCC\x81"},
        {"a character missing from the font", "\xF0\x9F\x9B\xB8"},
        {"a zero byte inside", std::string("before\0after", 12)},
        {"line breaks only", "\n\n"},
    };
}

// The recorded item whose text is exactly `text` and whose ID is or is not 0.
const test::UiItem* recorded(const test::UiHarness& ui, const std::string& text, bool with_id) {
    for (const auto& item : ui.items()) {
        if (item.raw_label == text && (item.id != 0) == with_id) return &item;
    }
    return nullptr;
}

// As wide as the text shows in the body font (the harness's atlas must be built).
float text_width(const std::string& text) {
    ImFont* face = ui::font(ui::Font::Body);
    return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// As tall as the text shows in the body font wrapped at `width`.
float wrapped_height(const std::string& text, float width) {
    ImFont* face = ui::font(ui::Font::Body);
    return face->CalcTextSizeA(face->FontSize, FLT_MAX, width, text.data(), text.data() + text.size()).y;
}

TEST(KitOutsideTexts, EveryHelperDrawsAnyTextWholeWithoutAFailedCheck) {
    for (const auto& hard : hard_texts()) {
        SCOPED_TRACE(hard.what);
        const std::string& text = hard.text;
        test::UiHarness ui{ImVec2(860, 520)};
        std::string field = text;
        bool ticked = false;
        std::vector<ImGuiID> links;
        ui.set_draw([&] {
            links.clear();
            ui::Panel panel("kit", ImVec2(0, 0), ImVec2(860, 520), ui::Rgb{27, 29, 33}, ui::Margins::all(12));
            if (ui::begin_area("area", ImVec2(0, 60))) ui::label(text);
            ui::end_area();
            ui::label(text);
            ui::strong(text);
            ui::weak(text);
            ui::colored(text, ui::Rgb{255, 0, 0});
            ui::wrapped(text);
            (void)ui::link(text);
            links.push_back(ImGui::GetItemID());
            ui::same_line();
            (void)ui::link(text, false);
            links.push_back(ImGui::GetItemID());
            (void)ui::button(text);
            (void)ui::text_button("outside", text, {}, true);
            (void)ui::text_field("field", field);
            ui::checkbox("tick", text, ticked);
            if (ui::begin_combo("combo", text)) ui::end_combo();
            {
                ui::ScopedId id(text);
                (void)ui::button("inside");
            }
        });
        ui.frames(3);
        EXPECT_EQ(field, text) << "the field keeps its value";
        // The texts of the labels, the tick box and the scroll area, all whole.
        std::size_t texts = 0;
        for (const auto& item : ui.items()) texts += item.id == 0 && item.raw_label == text;
        EXPECT_GE(texts, 7u);
        const bool has_width = text_width(text) > 0.0f;
        const test::UiItem* link = recorded(ui, text, true);
        if (has_width) {
            ASSERT_TRUE(link) << "a link with a visible text";
            // Whole on its line, or wrapped at the line's edge with every line of it inside.
            const float width = link->rect.GetWidth();
            if (width < text_width(text)) {
                EXPECT_GE(width, 800.0f) << "it wraps at the panel's edge";
                EXPECT_GE(link->rect.GetHeight() + 1.0f, wrapped_height(text, width + 1.0f));
            }
        }
        // Both buttons show the whole text, "##" and all, and are as wide as it (an empty text
        // is also the label of other items).
        if (text.empty()) continue;
        std::size_t buttons = 0;
        for (const auto& item : ui.items()) {
            if (item.id == 0 || item.raw_label != text || item.rect.GetHeight() < ImGui::GetFrameHeight() - 1) continue;
            if (std::find(links.begin(), links.end(), item.id) != links.end()) continue;
            ++buttons;
            EXPECT_GE(item.rect.GetWidth(), text_width(text) + 2 * ImGui::GetStyle().FramePadding.x);
        }
        EXPECT_EQ(buttons, 2u);
    }
}

TEST(KitOutsideTexts, ALinkWithoutWidthIsNothingToClick) {
    for (const std::string text : {"", "\xCC\x81\xCC\x81"}) {
        test::UiHarness ui;
        if (text_width(text) > 0.0f) continue;  // the font has a width for this mark
        bool clicked = false;
        ui.set_draw([&] {
            ui::Panel panel("kit", ImVec2(0, 0), ImVec2(860, 520), ui::Rgb{27, 29, 33}, ui::Margins::all(12));
            ui::label("before");
            clicked |= ui::link(text);
            ui::same_line();
            ui::label("after");
        });
        ui.frames(2);
        const auto* before = ui.find("before");
        const auto* after = ui.find("after");
        ASSERT_TRUE(before && after);
        for (const auto& item : ui.items()) {
            bool on_the_row = item.rect.Min.y >= before->rect.Max.y && item.rect.Max.x <= after->rect.Min.x;
            EXPECT_FALSE(item.id != 0 && on_the_row) << "no clickable item where the link would be";
        }
        // The row keeps its line: what follows on it sits below the label before it.
        EXPECT_GT(after->rect.Min.y, before->rect.Min.y);
        ImGui::GetIO().MousePos = ImVec2(after->rect.Min.x - 2, after->rect.GetCenter().y);
        ui.frame();
        ImGui::GetIO().MouseDown[0] = true;
        ui.frame();
        ImGui::GetIO().MouseDown[0] = false;
        ui.frame();
        EXPECT_FALSE(clicked);
    }
}

}  // namespace
}  // namespace quillmarsh
