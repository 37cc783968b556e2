#pragma once
// A headless ImGui for the window's tests: a context with a display size, the launcher's font
// atlas and style, and no window or renderer. Between frames the atlas takes the characters that
// a frame drew and no baked face had, as in the window. Widgets are found through the test-engine hooks
// by their shown label; clicks, typing and Enter go in through ImGuiIO as the back end would.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/app.hpp"

namespace quillmarsh::test {

struct UiItem {
    ImGuiID id = 0;
    ImRect rect;
    std::string label;  // as shown: without a "##" tail; raw_label keeps it
    std::string raw_label;
    bool disabled = false;
    std::string window;  // the name of the toolkit window it was drawn in
};

class UiHarness {
public:
    // At a content scale other than 1 the fonts and the style are made at it, as the window
    // shell makes them on such a monitor; the kit's scale goes back to 1 at the end.
    explicit UiHarness(ImVec2 display = ImVec2(860, 520), float scale = 1.0f);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    GuiContext& gui() { return gui_; }
    // The window's inner size from the next frame on.
    void set_display(ImVec2 size) { ImGui::GetIO().DisplaySize = size; }
    // Runs frames of `draw` (set once, used by every helper below).
    void set_draw(std::function<void()> draw) { draw_ = std::move(draw); }
    void frame();
    void frames(int count);

    // The items of the last frame.
    const std::vector<UiItem>& items() const { return items_; }
    // The last item with this shown label (or this raw label); null when there is none.
    const UiItem* find(std::string_view label) const;
    bool has(std::string_view label) const { return find(label) != nullptr; }
    // Whether any item's shown label contains `text`.
    bool shows(std::string_view text) const;
    // Moves the pointer there, presses in one frame and releases in the next. False when the
    // item is missing.
    bool click(std::string_view label);
    void hover(std::string_view label);
    // Clicks the field and types the text into it.
    bool type_into(std::string_view label, std::string_view text);
    // Clicks the field and types these characters one by one, as the window's back end hands
    // them over (io.AddInputCharacter).
    bool type_characters(std::string_view label, std::u32string_view characters);
    // Clicks the field, puts the text on the toolkit's clipboard and presses Ctrl+V.
    bool paste_into(std::string_view label, std::string_view text);
    // Presses Enter (Escape) in one frame and releases it in the next.
    void press_enter();
    void press_escape();
    // Every texture uploaded so far gets an id from here.
    int textures_uploaded() const { return textures_; }

    // Called by the hooks.
    void add_item(ImGuiID id, const ImRect& rect, bool disabled);
    void set_label(ImGuiID id, std::string_view label);
    void add_text(const ImRect& rect, std::string_view text);

private:
    ImGuiContext* context_ = nullptr;
    GuiContext gui_;
    std::function<void()> draw_;
    std::vector<UiItem> items_;
    std::vector<UiItem> building_;
    int textures_ = 0;
    void press_key(int key);
    std::string clipboard_;
};

// Replaces the window's workers, clock and file manager with recorders for its lifetime.
class RecordedServices {
public:
    RecordedServices();
    ~RecordedServices();
    RecordedServices(const RecordedServices&) = delete;
    RecordedServices& operator=(const RecordedServices&) = delete;

    // "legal", "sign_in <email>|<password>", "refresh <token>", "password_reset <email>",
    // "apps_with_token <token>", "extras <token>", "control", "messages", "apps",
    // "explorer <arg> <arg>", in order.
    std::vector<std::string> started;
    std::int64_t now = 1'800'000'000;
    // The sender given to the last started worker (to answer as it would).
    std::optional<ResultSender> last_sender;

private:
    UiServices saved_;
};

// A LauncherApp as create_app builds it, without the tray and without looking for programs.
LauncherApp make_test_app(Screen screen = Screen::SignIn);

}  // namespace quillmarsh::test
