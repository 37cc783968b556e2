#pragma once
// The few toolkit words the screens are written in, each mapped once onto ImGui 1.86.
//
// | word in the screens                        | here                          | ImGui                                        |
// |--------------------------------------------|-------------------------------|----------------------------------------------|
// | label, strong text, weak text, coloured    | label, strong, weak, colored  | TextUnformatted in a pushed font and colour  |
// | text at N points                           | Font::...                     | a baked font of the atlas (fonts.hpp)        |
// | N points of space                          | space                         | Dummy(0, N)                                  |
// | link (active or not)                       | link                          | InvisibleButton + drawn text, BeginDisabled  |
// | button with fill colour and minimum size   | button                        | Button inside pushed colours and a min size  |
// | inactive widget                            | Disabled                      | BeginDisabled / EndDisabled                  |
// | text field, masked                        | text_field                    | InputText (+ Password) on a std::string      |
// | scroll area / child area                  | begin_area / end_area         | BeginChild without its own background        |
// | combo box                                 | begin_combo / end_combo       | BeginCombo / EndCombo                        |
// | spinner                                    | spinner                       | an arc in the window's draw list             |
// | side, bottom and central panel with fill   | Panel                         | a fixed, undecorated window; its fill is a   |
// |                                            |                               |   scissored glClear of the shell (opaque)    |
// |   and inner margins                        |                               |   WindowPadding for the margins              |
// | frame with inner margin                    | Panel's padding               | WindowPadding / child window                 |
// | horizontal row                             | same_line                     | SameLine                                     |
// | ask for a repaint after N ms               | request_repaint_after         | read by the window shell to time its wait    |
// | a close request / the command cancelling it| WindowFrame                   | glfwSetWindowCloseCallback /                 |
// |                                            |                               |   glfwSetWindowShouldClose(false)            |
//
// Text from outside (service texts, names, addresses, paths, error texts) goes only through these
// helpers: none of them treats its text as a format string, and repeated widgets get pushed IDs.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"

namespace quillmarsh::ui {

struct Rgb {
    std::uint8_t r, g, b;
};
ImU32 to_u32(Rgb colour, std::uint8_t alpha = 255);
ImVec4 to_vec4(Rgb colour, std::uint8_t alpha = 255);

// What the window shell clears each frame to (the main background).
inline constexpr Rgb CLEAR_COLOUR{27, 29, 33};
// The colour of text that sets none of its own, and of weak (dimmed) text.
inline constexpr Rgb TEXT_COLOUR{230, 232, 236};
inline constexpr Rgb WEAK_TEXT_COLOUR{150, 152, 158};

// The baked faces and sizes of the font atlas.
enum class Font { Body, BodyStrong, Small, Size11_5, Size15, Size15Strong, Size16Strong, Size22Strong, Size30Strong };

// A plain label in the body font.
void label(std::string_view text);
// A label in a font, optionally in a colour of its own.
void label(std::string_view text, Font font, std::optional<Rgb> colour = std::nullopt);
void strong(std::string_view text);
void weak(std::string_view text, Font font = Font::Body);
void colored(std::string_view text, Rgb colour);
// Wrapped at the available width.
void wrapped(std::string_view text, Font font = Font::Body, std::optional<Rgb> colour = std::nullopt);
void space(float points);
void same_line(float spacing = -1.0f);

// A clickable text; true when clicked this frame. An inactive link is drawn dimmed and never clicks.
bool link(std::string_view text, bool active = true);

struct ButtonLook {
    std::optional<Rgb> fill;   // none: the style's button fills
    ImVec2 min_size{0, 0};
    bool strong = false;
};
// Pushes the look's fill colours for a button at rest, hovered and pressed; gives how many to pop.
int push_button_fill(const ButtonLook& look);
// True when clicked this frame; an inactive button never clicks.
bool button(std::string_view text, const ButtonLook& look = {}, bool active = true);

// A single-line text field bound to `value`, as wide as `width` (negative: up to the right edge).
// `id` is our own fixed text. Tells whether the field lost the keyboard focus in this frame.
struct FieldState {
    bool changed = false;
    bool deactivated = false;
};
FieldState text_field(const char* id, std::string& value, bool masked = false, float width = -1.0f);

// Whether this frame's input holds a press of the Enter key (any modifiers, repeats included).
bool enter_key_pressed();

// A scroll area (child area) on the fill of its panel, under our own fixed `id`; end_area must
// follow whatever it returns.
bool begin_area(const char* id, ImVec2 size);
void end_area();

// A combo box under our own fixed `id` whose closed face shows `face`; true while its popup is
// open, and then end_combo must follow.
bool begin_combo(const char* id, std::string_view face);
void end_combo();

// A turning arc at the text height; it asks for its own repaints (10 a second at most).
void spinner();

// Widgets inside are inactive while it lives.
class Disabled {
public:
    explicit Disabled(bool disabled);
    ~Disabled();
    Disabled(const Disabled&) = delete;
    Disabled& operator=(const Disabled&) = delete;

private:
    bool disabled_;
};

// Everything inside is under this ID (for repeated widgets).
class ScopedId {
public:
    explicit ScopedId(std::string_view id);
    explicit ScopedId(int id);
    ~ScopedId();
    ScopedId(const ScopedId&) = delete;
    ScopedId& operator=(const ScopedId&) = delete;
};

struct Margins {
    float left, right, top, bottom;
    static Margins all(float m) { return {m, m, m, m}; }
};

// A region of the window: a fixed, undecorated toolkit window with its fill and inner margins.
// `name` is our own fixed text. Contents are drawn while the object lives.
class Panel {
public:
    Panel(const char* name, ImVec2 position, ImVec2 size, Rgb fill, Margins margins);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
};

// The opaque fills of this frame's panels, in drawing order, and forgets them (the window
// shell's side: it paints them before the toolkit draws).
struct PanelFill {
    ImVec2 position;
    ImVec2 size;
    Rgb colour;
};
std::vector<PanelFill> take_panel_fills();

// Asks the window shell for a frame no later than `delay` from now.
void request_repaint_after(std::chrono::milliseconds delay);
// The earliest repaint asked for since the last call, and forgets it (the window shell's side).
std::optional<std::chrono::steady_clock::time_point> take_repaint_deadline();

// The window shell's frame: whether a close request arrived in this frame's input, and the
// command that cancels it. `view` is what the application shows (its screen and language):
// when it differs from the last frame's, the shell draws another frame at once.
struct WindowFrame {
    bool close_requested = false;
    bool cancel_close = false;
    std::uint64_t view = 0;
};

// Test hooks: the toolkit's item hooks see no text of labels, links and painted texts. The
// observer gets each of them as drawn: a link with its ID, a text with 0.
using LabelObserver = void (*)(ImGuiID id, std::string_view text);
void set_label_observer(LabelObserver observer);
// Tells the observer of a text painted into the draw list.
void observe_painted_text(std::string_view text);

}  // namespace quillmarsh::ui
