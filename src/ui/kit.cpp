#include "ui/kit.hpp"

#include <algorithm>
#include <cmath>

#include "imgui_internal.h"
#include "ui/fonts.hpp"

namespace quillmarsh::ui {

namespace {

float SCALE = 1.0f;  // GUI thread only
std::optional<std::chrono::steady_clock::time_point> REPAINT_DEADLINE;  // GUI thread only
LabelObserver LABEL_OBSERVER = nullptr;
std::vector<PanelFill> PANEL_FILLS;  // GUI thread only

// An ID from the whole text: ImGui's own would read an empty text up to a zero byte and start
// over at a "###" in it.
void push_text_id(std::string_view text) { ImGui::PushID(static_cast<int>(ImHashData(text.data(), text.size()))); }

// `drawn` is what the toolkit draws; the observer learns `text` (the same, or the text that
// `drawn` breaks into lines).
void text_in(std::string_view text, Font face, std::optional<Rgb> colour, bool wrap, std::string_view drawn) {
    ImGui::PushFont(font(face));
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(drawn.data(), drawn.data() + drawn.size());
    note_drawn_text(drawn);
    if (LABEL_OBSERVER) LABEL_OBSERVER(0, text);
    if (wrap) ImGui::PopTextWrapPos();
    if (colour) ImGui::PopStyleColor();
    ImGui::PopFont();
}

void text_in(std::string_view text, Font face, std::optional<Rgb> colour, bool wrap) {
    text_in(text, face, colour, wrap, text);
}

// A button's size around a text of `text_size`: the frame padding, at least the look's minimum.
ImVec2 button_frame(ImVec2 text_size, const ButtonLook& look) {
    ImVec2 padding = ImGui::GetStyle().FramePadding;
    return ImVec2(std::max(look.min_size.x, text_size.x + 2 * padding.x),
                  std::max(look.min_size.y, text_size.y + 2 * padding.y));
}

// Underlines each line of a text drawn at `at` and wrapped at `wrap` (0: not wrapped), broken
// where the toolkit breaks it: at line feeds, and at the wrap within each of them.
void underline_lines(ImDrawList* draw, ImFont* face, float height, ImVec2 at, ImU32 colour, std::string_view text,
                     float wrap) {
    const float scale = height / face->FontSize;
    const char* end = text.data() + text.size();
    float y = at.y + height;
    for (const char* line = text.data(); line < end; y += height) {
        const char* feed = std::find(line, end, '\n');
        const char* next = line == feed || wrap <= 0.0f ? feed : face->CalcWordWrapPositionA(scale, line, feed, wrap);
        if (next == line && line != feed) ++next;  // as the toolkit: at least one byte a line
        float width = face->CalcTextSizeA(height, FLT_MAX, 0.0f, line, next).x;
        if (width > 0.0f) draw->AddLine(ImVec2(at.x, y), ImVec2(at.x + width, y), colour, pt(1.0f));
        line = next;
        while (line < feed && (*line == ' ' || *line == '\t')) ++line;
        if (line == feed && feed < end) ++line;
    }
}

}  // namespace

float scale() { return SCALE; }
void set_scale(float scale) { SCALE = scale > 0.0f ? scale : 1.0f; }

ImU32 to_u32(Rgb colour, std::uint8_t alpha) { return IM_COL32(colour.r, colour.g, colour.b, alpha); }

ImVec4 to_vec4(Rgb colour, std::uint8_t alpha) {
    return ImVec4(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, alpha / 255.0f);
}

void label(std::string_view text) { text_in(text, Font::Body, std::nullopt, false); }
void label(std::string_view text, Font face, std::optional<Rgb> colour) { text_in(text, face, colour, false); }
void strong(std::string_view text) { text_in(text, Font::BodyStrong, std::nullopt, false); }
void weak(std::string_view text, Font face) { text_in(text, face, WEAK_TEXT_COLOUR, false); }
void colored(std::string_view text, Rgb colour) { text_in(text, Font::Body, colour, false); }
void wrapped(std::string_view text, Font face, std::optional<Rgb> colour) { text_in(text, face, colour, true); }
float wrapped_height(std::string_view text, Font face, float width) {
    ImGui::PushFont(font(face));
    float height = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, std::max(1.0f, width)).y;
    ImGui::PopFont();
    return height;
}

void space(float pixels) { ImGui::Dummy(ImVec2(0.0f, pixels)); }
void same_line(float spacing) { ImGui::SameLine(0.0f, spacing); }

bool link(std::string_view text, bool active) {
    ImGui::PushFont(font(Font::Body));
    note_drawn_text(text);
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    ImVec2 at = ImGui::GetCursorScreenPos();
    // A text from outside can be longer than the line: it wraps at the right edge. One that fits
    // is not wrapped, so that a zero byte in it cannot break its line.
    const float room = std::max(1.0f, right_edge() - at.x);
    const float wrap = ImGui::CalcTextSize(begin, end).x <= room ? 0.0f : room;
    ImVec2 size = ImGui::CalcTextSize(begin, end, false, wrap);
    // Beside a framed widget the text sits on that row's text line, as labels do.
    float baseline = ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
    if (size.x <= 0.0f) {
        // Nothing to see is nothing to click (an empty text, or one of zero-width marks): the row
        // keeps its place and height.
        ImGui::Dummy(ImVec2(0.0f, size.y + baseline));
        ImGui::PopFont();
        if (LABEL_OBSERVER) LABEL_OBSERVER(0, text);
        return false;
    }
    push_text_id(text);
    bool clicked;
    {
        Disabled off(!active);
        clicked = ImGui::InvisibleButton("link", ImVec2(size.x, size.y + baseline));
    }
    at.y += baseline;
    ImGuiID id = ImGui::GetItemID();
    bool hovered = active && ImGui::IsItemHovered();
    ImGui::PopID();
    ImU32 colour = active ? IM_COL32(61, 139, 255, 255) : ImGui::GetColorU32(ImGuiCol_TextDisabled);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* face = ImGui::GetFont();
    const float height = ImGui::GetFontSize();
    draw->AddText(face, height, at, colour, begin, end, wrap);
    if (hovered) {
        underline_lines(draw, face, height, at, colour, text, wrap);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PopFont();
    if (LABEL_OBSERVER) LABEL_OBSERVER(id, text);
    return clicked && active;
}

// Hover and press keep the hue and only lower the alpha to 230 and 200. Without a fill nothing is
// pushed and the result is 0, so the caller can pop the count unconditionally.
int push_button_fill(const ButtonLook& look) {
    if (!look.fill) return 0;
    ImGui::PushStyleColor(ImGuiCol_Button, to_vec4(*look.fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_vec4(*look.fill, 230));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_vec4(*look.fill, 200));
    return 3;
}

bool button(std::string_view text, const ButtonLook& look, bool active) {
    // The ID comes from the text, so that "##" or "%" in a translation can neither cut the label
    // nor change the ID.
    push_text_id(text);
    bool clicked = painted_button("###button", text, look, active, look.strong ? Font::BodyStrong : Font::Body);
    ImGui::PopID();
    return clicked;
}

bool painted_button(const char* id_label, std::string_view text, const ButtonLook& look, bool active, Font face) {
    ImGui::PushFont(font(face));
    note_drawn_text(text);
    const int colours = push_button_fill(look);
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    ImVec2 text_size = ImGui::CalcTextSize(begin, end);
    ImVec2 size = button_frame(text_size, look);
    bool clicked;
    {
        Disabled off(!active);
        // The row's text line is where the text is painted: a label or link beside a button taller
        // than its text sits on the button's middle line.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(ImGui::GetStyle().FramePadding.x, (size.y - text_size.y) * 0.5f));
        clicked = ImGui::ButtonEx(id_label, size);
        ImGui::PopStyleVar();
        ImVec2 at = ImGui::GetItemRectMin();
        ImVec2 place(at.x + (size.x - text_size.x) * 0.5f, at.y + (size.y - text_size.y) * 0.5f);
        ImGui::GetWindowDrawList()->AddText(place, ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    }
    ImGui::PopStyleColor(colours);
    ImGui::PopFont();
    // The test hooks learn the shown text under the item's ID.
    if (LABEL_OBSERVER) LABEL_OBSERVER(ImGui::GetItemID(), text);
    return clicked && active;
}

namespace {

// A field's std::string, and the characters typed this frame that the field inserts itself.
struct FieldEdit {
    std::string* value;
    ImVector<ImWchar> typed;
};

bool private_use(ImWchar c) { return c >= 0xE000 && c <= 0xF8FF; }

// ImGui drops typed characters of the Private Use Area (a back end of another system sends its
// arrow keys there); here they are the user's own, such as the end-user-defined characters of a
// name. When the frame's typing holds one, the active field takes all of the frame's typed
// characters out of the queue and inserts them itself, in order, as ImGui would have; only the
// frame's editing keys (Backspace, arrows) then come before them instead of after.
void take_typed_characters(ImGuiID id, FieldEdit& edit) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = g.IO;
    if (g.ActiveId != id || (io.KeyCtrl && !io.KeyAlt)) return;  // ImGui drops what comes with Ctrl
    const auto& queue = io.InputQueueCharacters;
    if (std::none_of(queue.begin(), queue.end(), private_use)) return;
    edit.typed.swap(io.InputQueueCharacters);
    io.InputQueueCharacters.resize(0);
}

void insert_typed(ImGuiInputTextCallbackData* data, const ImVector<ImWchar>& typed) {
    for (ImWchar c : typed) {
        // ImGui's own filter of typed characters for a single-line field.
        if (c < 0x20 || c == 0x7F) continue;
        if (data->HasSelection()) {
            const int from = std::min(data->SelectionStart, data->SelectionEnd);
            data->DeleteChars(from, std::abs(data->SelectionEnd - data->SelectionStart));
            data->CursorPos = from;
            data->ClearSelection();
        }
        char utf8[5] = {};
        ImTextStrToUtf8(utf8, sizeof utf8, &c, &c + 1);
        data->InsertChars(data->CursorPos, utf8);
    }
}

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* edit = static_cast<FieldEdit*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        edit->value->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = edit->value->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        insert_typed(data, edit->typed);
        edit->typed.resize(0);
    }
    return 0;
}

}  // namespace

FieldState text_field(const char* id, std::string& value, bool masked, float width) {
    ImGui::SetNextItemWidth(width < 0 ? -FLT_MIN : width);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (masked) flags |= ImGuiInputTextFlags_Password;
    std::string hidden = std::string("##") + id;
    FieldEdit edit{&value, {}};
    const ImGuiID field = ImGui::GetID(hidden.c_str());
    take_typed_characters(field, edit);
    if (!edit.typed.empty()) flags |= ImGuiInputTextFlags_CallbackAlways;
    // Escape keeps what was typed, as in a Windows edit box (ImGui's field would go back to its
    // text from when it took the focus); a popup around the field still closes on it.
    ImGuiIO& io = ImGui::GetIO();
    const int escape = io.KeyMap[ImGuiKey_Escape];
    const bool hide_escape = escape >= 0 && escape < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[escape] &&
                             ImGui::GetActiveID() == field;
    const float escape_held = hide_escape ? io.KeysDownDuration[escape] : 0.0f;
    if (hide_escape) io.KeysDownDuration[escape] = -1.0f;
    FieldState state;
    state.changed = ImGui::InputText(hidden.c_str(), value.data(), value.capacity() + 1, flags, field_callback, &edit);
    if (hide_escape) io.KeysDownDuration[escape] = escape_held;
    state.deactivated = ImGui::IsItemDeactivated();
    if (!masked) note_drawn_text(value);  // a masked field shows only its mask character
    return state;
}

bool enter_key_pressed() {
    // In ImGui 1.86 IsKeyPressed expects the backend's key index, which GetKeyIndex looks up from
    // the ImGuiKey value.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), true);
}

bool begin_area(const char* id, ImVec2 size) {
    return ImGui::BeginChild(id, size, false, ImGuiWindowFlags_NoBackground);
}

bool begin_area(const char* id, ImVec2 size, int shows) {
    // What the area showed and in which frame, kept in the toolkit's state of the window around it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID area = ImGui::GetID(id);
    const ImGuiID shown_key = ImHashStr("shows", 0, area);
    const ImGuiID frame_key = ImHashStr("frame", 0, area);
    const int frame = ImGui::GetFrameCount();
    const bool drawn_before = storage->GetInt(frame_key, -1) == frame - 1;
    if (!drawn_before || storage->GetInt(shown_key, 0) != shows) ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
    storage->SetInt(shown_key, shows);
    storage->SetInt(frame_key, frame);
    return begin_area(id, size);
}

void end_area() { ImGui::EndChild(); }

bool begin_combo(const char* id, std::string_view face, ComboHeight height) {
    std::string hidden = std::string("##") + id;
    ImGuiID item = ImGui::GetID(hidden.c_str());
    ImGuiComboFlags flags = height == ComboHeight::Content ? ImGuiComboFlags_HeightLargest : ImGuiComboFlags_None;
    // The face is painted here as ImGui places its own, which would end at a "##" or a zero byte.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    float width = ImGui::CalcItemWidth();
    float frame = ImGui::GetFrameHeight();
    // Only the face: fields inside the popup stay sunken.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(REST_FILL));
    bool open = ImGui::BeginCombo(hidden.c_str(), nullptr, flags);
    ImGui::PopStyleColor();
    if (open) close_popup_on_escape();
    ImVec2 padding = ImGui::GetStyle().FramePadding;
    ImVec2 face_end(std::max(at.x, at.x + width - frame), at.y + frame);  // the arrow is a square
    ImGui::RenderTextClippedEx(draw, ImVec2(at.x + padding.x, at.y + padding.y), face_end, face.data(),
                               face.data() + face.size(), nullptr);
    note_drawn_text(face);
    if (LABEL_OBSERVER) LABEL_OBSERVER(item, hidden);
    return open;
}

void end_combo() { ImGui::EndCombo(); }

void close_popup() { ImGui::CloseCurrentPopup(); }

// ImGui closes popups on Escape only with keyboard navigation on, which would also move the focus
// with the arrow keys and Tab; and a text field in the popup would take the first Escape for
// itself. The kit closes its popups on Escape itself.
void close_popup_on_escape() {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

float right_edge() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float wrap = window->DC.TextWrapPos;
    if (wrap > 0.0f) return wrap + window->Pos.x - window->Scroll.x;
    return window->WorkRect.Max.x;
}

ImVec2 button_size(std::string_view text, const ButtonLook& look, Font face) {
    ImGui::PushFont(font(face));
    ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::PopFont();
    return button_frame(text_size, look);
}

void FlowRow::next(float width) {
    if (first_) {
        first_ = false;
        return;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Where SameLine would put it: right of the last item of the line.
    float beside = window->DC.CursorPosPrevLine.x + spacing;
    if (beside + width <= right_edge()) ImGui::SameLine(0.0f, spacing);
}

bool FlowRow::button(std::string_view text, const ButtonLook& look, bool active) {
    next(button_size(text, look, look.strong ? Font::BodyStrong : Font::Body).x);
    return ui::button(text, look, active);
}

bool FlowRow::link(std::string_view text, bool active) {
    ImGui::PushFont(font(Font::Body));
    float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::PopFont();
    next(width);
    return ui::link(text, active);
}

void FlowRow::text(std::string_view text, Font face, std::optional<Rgb> colour) {
    ImGui::PushFont(font(face));
    float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::PopFont();
    next(width);
    // Beside an item it fits whole; at the start of a line it wraps at the edge.
    text_in(text, face, colour, true);
}

void FlowRow::text_at_spaces(std::string_view text, Font face, std::optional<Rgb> colour) {
    ImGui::PushFont(font(face));
    float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::PopFont();
    next(width);
    std::string lines = break_at_spaces(text, face, right_edge() - ImGui::GetCursorScreenPos().x);
    text_in(text, face, colour, false, lines);
}

namespace {

// Breaks one line of a text (no line feed in it) into `out`.
void break_line(std::string_view line, ImFont* face, float width, std::string& out) {
    auto measure = [&](std::string_view piece) {
        return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, piece.data(), piece.data() + piece.size()).x;
    };
    std::string current;
    bool first_line = true;
    auto end_line = [&] {
        while (!current.empty() && current.back() == ' ') current.pop_back();
        out += current;
        out += '\n';
        current.clear();
        first_line = false;
    };
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t word_start = line.find_first_not_of(' ', at);
        if (word_start == std::string_view::npos) word_start = line.size();
        std::size_t word_end = std::min(line.find(' ', word_start), line.size());
        std::string_view spaces = line.substr(at, word_start - at);
        std::string_view word = line.substr(word_start, word_end - word_start);
        at = word_end;
        // A wrapped line starts with its word, not with the spaces before it.
        if (current.empty() && !first_line) spaces = {};
        if (measure(std::string(current).append(spaces).append(word)) <= width) {
            current.append(spaces).append(word);
            continue;
        }
        if (!current.empty()) end_line();
        // Alone on its line and still too wide: cut after the last folder of a path that fits,
        // else after the last character that fits, at least one.
        while (measure(word) > width) {
            std::size_t fits = 0, separator = 0, next = 0;
            float advance = 0.0f;
            while (next < word.size()) {
                unsigned int c = 0;
                int bytes = ImTextCharFromUtf8(&c, word.data() + next, word.data() + word.size());
                if (bytes <= 0) bytes = 1;
                advance += face->GetCharAdvance(static_cast<ImWchar>(c));
                if (advance > width && fits > 0) break;
                next += static_cast<std::size_t>(bytes);
                fits = next;
                if (c == '\\' || c == '/') separator = next;
            }
            std::size_t cut = separator > 0 && separator < word.size() ? separator : fits;
            if (cut >= word.size()) break;
            current.assign(word.substr(0, cut));
            end_line();
            word.remove_prefix(cut);
        }
        current.assign(word);
    }
    out += current;
}

}  // namespace

std::string break_at_spaces(std::string_view text, Font face, float width) {
    ImFont* f = font(face);
    std::string out;
    width = std::max(1.0f, width);
    for (std::size_t at = 0;;) {
        std::size_t feed = text.find('\n', at);
        break_line(text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at), f, width, out);
        if (feed == std::string_view::npos) break;
        out += '\n';
        at = feed + 1;
    }
    return out;
}

void spinner() {
    float size = ImGui::GetTextLineHeight();
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    float radius = size * 0.4f;
    ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
    // The angle moves in steps of 100 ms: one repaint per step is all the animation needs.
    double steps = std::floor(ImGui::GetTime() * 10.0);
    float start = static_cast<float>(std::fmod(steps * 0.6, 2.0 * IM_PI));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + IM_PI * 1.5f, 16);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, pt(2.0f));
    request_repaint_after(std::chrono::milliseconds(100));
}

// The flag is kept so that the destructor calls EndDisabled only if BeginDisabled was called here.
Disabled::Disabled(bool disabled) : disabled_(disabled) {
    if (disabled_) ImGui::BeginDisabled();
}
Disabled::~Disabled() {
    if (disabled_) ImGui::EndDisabled();
}

ScopedId::ScopedId(std::string_view id) { push_text_id(id); }
ScopedId::ScopedId(int id) { ImGui::PushID(id); }
ScopedId::~ScopedId() { ImGui::PopID(); }

Panel::Panel(const char* name, ImVec2 position, ImVec2 size, Rgb fill, Margins margins) {
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // ImGui has one horizontal and one vertical padding; the larger of each pair is the margin
    // and the start is moved for the smaller one.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(std::max(margins.left, margins.right), std::max(margins.top, margins.bottom)));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoNav;
    // The fill is opaque: the window shell paints it as a clear of the area before the toolkit
    // draws, which saves the software renderer a blend of the whole area per frame.
    flags |= ImGuiWindowFlags_NoBackground;
    // Recorded in construction order, so where panels overlap the later fill is painted on top.
    PANEL_FILLS.push_back({position, size, fill});
    ImGui::Begin(name, nullptr, flags);
    // Begin has already read these values. Popping them now keeps them from reaching child windows
    // and popups opened inside the panel.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    ImVec2 cursor = ImGui::GetCursorPos();
    float pad_x = std::max(margins.left, margins.right);
    float pad_y = std::max(margins.top, margins.bottom);
    // With the footer's margins of 6 at the top and 12 at the bottom, the padding is 12 and the
    // start moves up by 6.
    ImGui::SetCursorPos(ImVec2(cursor.x - (pad_x - margins.left), cursor.y - (pad_y - margins.top)));
    ImGui::PushFont(font(Font::Body));
}

Panel::~Panel() {
    // The font goes before End, where ImGui checks for fonts still pushed inside the window.
    ImGui::PopFont();
    ImGui::End();
}

void request_repaint_after(std::chrono::milliseconds delay) {
    auto at = std::chrono::steady_clock::now() + delay;
    // A request can only bring the deadline forward: after one for 100 ms, another for 800 ms
    // changes nothing.
    if (!REPAINT_DEADLINE || at < *REPAINT_DEADLINE) REPAINT_DEADLINE = at;
}

std::optional<std::chrono::steady_clock::time_point> take_repaint_deadline() {
    auto deadline = REPAINT_DEADLINE;
    REPAINT_DEADLINE.reset();
    return deadline;
}

std::vector<PanelFill> take_panel_fills() {
    std::vector<PanelFill> fills;
    // The swap empties the shared list, so one frame's fills don't carry over into the next.
    fills.swap(PANEL_FILLS);
    return fills;
}

// Passing null turns observation off, as every use tests the pointer first.
void set_label_observer(LabelObserver observer) { LABEL_OBSERVER = observer; }

void observe_painted_text(std::string_view text) {
    note_drawn_text(text);
    if (LABEL_OBSERVER) LABEL_OBSERVER(0, text);
}

}  // namespace quillmarsh::ui
