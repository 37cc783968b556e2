#pragma once
// The few toolkit words the screens are written in, each mapped once onto ImGui 1.86.
//
// | word in the screens                        | here                          | ImGui                                        |
// |--------------------------------------------|-------------------------------|----------------------------------------------|
// | label, strong text, weak text, coloured    | label, strong, weak, colored  | TextUnformatted in a pushed font and colour  |
// | text at N points                           | Font::...                     | a baked font of the atlas (fonts.hpp)        |
// | N points (any size)                        | pt                            | N times the monitor's content scale, pixels  |
// | N points of space                          | space                         | Dummy(0, N)                                  |
// | link (active or not)                       | link                          | InvisibleButton + drawn text, BeginDisabled  |
// | button with fill colour and minimum size   | button                        | ButtonEx inside pushed colours, a min size   |
// |                                            |                               |   and an ID from the text, text painted on it|
// | inactive widget                            | Disabled                      | BeginDisabled / EndDisabled                  |
// | text field, masked                        | text_field                    | InputText (+ Password) on a std::string      |
// | scroll area / child area                  | begin_area / end_area         | BeginChild without its own background        |
// | scroll area that opens at its top          | begin_area with `shows`       | SetNextWindowScroll when `shows` changes     |
// | combo box                                 | begin_combo / end_combo       | BeginCombo / EndCombo                        |
// | Escape closes a popup                      | close_popup_on_escape         | IsKeyPressed(Escape) + CloseCurrentPopup     |
// | spinner                                    | spinner                       | an arc in the window's draw list             |
// | side, bottom and central panel with fill   | Panel                         | a fixed, undecorated window; its fill is a   |
// |                                            |                               |   scissored glClear of the shell (opaque)    |
// |   and inner margins                        |                               |   WindowPadding for the margins              |
// | frame with inner margin                    | Panel's padding               | WindowPadding / child window                 |
// | horizontal row                             | same_line                     | SameLine                                     |
// | horizontal row that wraps where it is full | FlowRow                       | SameLine only while the next item fits       |
// | text that wraps at its spaces only         | FlowRow::text_at_spaces       | line feeds put in by break_at_spaces         |
// | ask for a repaint after N ms               | request_repaint_after         | read by the window shell to time its wait    |
// | a close request / the command cancelling it| WindowFrame                   | glfwSetWindowCloseCallback /                 |
// |                                            |                               |   glfwSetWindowShouldClose(false)            |
//
// Text from outside (service texts, names, addresses, paths, error texts) goes only through these
// helpers: none of them treats its text as a format string, and repeated widgets get pushed IDs.
// Each of them tells the font atlas which characters it drew, so that a character no baked face
// has is added for the frames that follow (fonts.hpp).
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
// The fill of interactive widgets at rest. ImGui draws tick boxes and combo faces on the
// sunken text-field colour; the kit pushes this one for them.
inline constexpr Rgb REST_FILL{42, 45, 52};

// Sizes in the screens are logical points; the toolkit draws in pixels. The scale is the content
// scale of the window's monitor (1 at 100 %, 1.5 at 150 %), set by the window shell before the
// fonts and the style are made and again when the window moves to a monitor of another scale.
float scale();
void set_scale(float scale);
// N points in pixels at the current scale; at scale 1 exactly N.
inline float pt(float points) { return points * scale(); }
inline ImVec2 pt(float x, float y) { return ImVec2(pt(x), pt(y)); }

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
// The height of a text wrapped at `width`, as `wrapped` draws it.
float wrapped_height(std::string_view text, Font font, float width);
// `pixels` of vertical space (pt(N) for N points).
void space(float pixels);
void same_line(float spacing = -1.0f);

// A clickable text; true when clicked this frame. An inactive link is drawn dimmed and never clicks.
// A text without width (empty, or zero-width marks only) is no link: nothing there clicks.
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
// A button under the ImGui label `id_label` (an ID only, such as "###name") with `text` painted
// on it whole, in `face` (the look's `strong` is not used). As `button` otherwise.
bool painted_button(const char* id_label, std::string_view text, const ButtonLook& look, bool active, Font face);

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
// The same, starting at its top whenever what it shows (`shows`) differs from the frame before,
// or it was not drawn in the frame before.
bool begin_area(const char* id, ImVec2 size, int shows);
void end_area();

// How tall a combo box's popup may grow: the toolkit's default of about eight rows, or as tall
// as its contents (for a popup that holds its own scroll area).
enum class ComboHeight { Toolkit, Content };
// A combo box under our own fixed `id` whose closed face shows `face`; true while its popup is
// open, and then end_combo must follow. Escape closes the popup without a choice, as every popup
// of the kit.
bool begin_combo(const char* id, std::string_view face, ComboHeight height = ComboHeight::Toolkit);
void end_combo();
// Closes the open popup (of a combo box or menu) after this frame; nothing outside a popup.
void close_popup();
// Inside an open popup: closes it when Escape was pressed in this frame.
void close_popup_on_escape();

// A horizontal row, left to right, that goes on in the next line where an item does not fit the
// width left: nothing in it is cut while each item fits a line of its own. Texts that start a
// line wrap at the right edge. The right edge is where wrapped texts end (a frame's inner edge,
// a grid cell's edge, or the area's edge left of its scrollbar).
class FlowRow {
public:
    FlowRow() = default;
    // Places the next item, `width` wide: beside the one before when it fits, else below.
    void next(float width);
    bool button(std::string_view text, const ButtonLook& look = {}, bool active = true);
    bool link(std::string_view text, bool active = true);
    void text(std::string_view text, Font font = Font::Body, std::optional<Rgb> colour = std::nullopt);
    // A text that wraps at its spaces only (see break_at_spaces).
    void text_at_spaces(std::string_view text, Font font = Font::Body, std::optional<Rgb> colour = std::nullopt);

private:
    bool first_ = true;
};
// `text` with a line feed at each place where it wraps in `face` at `width`: at spaces only, not
// after punctuation as the toolkit does, so a file name stays whole on its line. A word wider
// than the line breaks after the last backslash or slash that fits, else after the last
// character that fits (at least one a line).
std::string break_at_spaces(std::string_view text, Font face, float width);
// The size of a button of the kit with this text in this face.
ImVec2 button_size(std::string_view text, const ButtonLook& look, Font face);
// The right edge that wrapped texts and flow rows keep to at the cursor, in screen coordinates.
float right_edge();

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
// A text painted into the draw list outside these helpers: the font atlas learns its characters
// (fonts.hpp), and the observer is told of it.
void observe_painted_text(std::string_view text);

}  // namespace quillmarsh::ui
