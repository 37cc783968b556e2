#pragma once
// The toolkit words of the main page and the forms that the kit does not have yet, each mapped
// once onto ImGui 1.86:
//
// | word in the screens              | here          | ImGui                                          |
// |----------------------------------|---------------|------------------------------------------------|
// | tick box with a wrapped text     | checkbox      | Checkbox + clickable TextUnformatted, wrapped  |
// | selectable label                 | selectable    | Selectable under a fixed "###" ID              |
// | small button                     | small_button  | SmallButton                                    |
// | button showing outside text      | text_button   | ButtonEx under a "###" ID, text painted on it  |
// | hover text                       | hover_text    | SetTooltip("%s") on the last item              |
// | menu button with a popup         | MenuButton    | Button + OpenPopup / BeginPopup below it       |
// | progress bar without text        | progress_bar  | ProgressBar with an empty overlay              |
// | group frame with an outline      | OutlineFrame  | a group with inner margins and a drawn outline |
// | grid with spacing                | Grid          | BeginTable, fixed-fit columns, the last one    |
// |                                  |               |   stretched to the width left                  |
//
// As in the kit, no text given here is ever a format string.
#include <string>
#include <string_view>

#include "ui/kit.hpp"

namespace quillmarsh::ui {

// True when the tick changed this frame. `text` is shown; the ID is `id`.
bool checkbox(const char* id, std::string_view text, bool& value);
// True when clicked this frame; `id` keeps the item apart from others with the same text.
bool selectable(std::string_view text, bool selected);
bool small_button(std::string_view text);
float small_button_width(std::string_view text);
// A button whose text may hold service texts: the toolkit never sees the text as a label (a "##"
// in it stays visible), only our `id`. The text is in `face` (the look's `strong` is not used).
// True when clicked this frame; an inactive one never clicks.
bool text_button(const char* id, std::string_view text, const ButtonLook& look, bool active,
                 Font face = Font::Body);
// Shows `text` beside the pointer while it is over the last item (also an inactive one).
void hover_text(std::string_view text);
// A progress bar of this width at a fraction from 0 to 1.
void progress_bar(float fraction, float width);

// A button that opens a popup under itself; the popup's contents are drawn while `open()` is true.
// Escape closes it without a choice.
class MenuButton {
public:
    MenuButton(const char* id, std::string_view text);
    ~MenuButton();
    MenuButton(const MenuButton&) = delete;
    MenuButton& operator=(const MenuButton&) = delete;
    bool open() const { return open_; }
    // Closes the popup after this frame.
    static void close();

private:
    bool open_ = false;
};

// A frame with an inner margin on every side, the style's corner radius for plain widgets and an
// outline of 1 point in `colour`, as wide as the space available; contents are drawn while it lives.
class OutlineFrame {
public:
    OutlineFrame(Rgb colour, float margin);
    ~OutlineFrame();
    OutlineFrame(const OutlineFrame&) = delete;
    OutlineFrame& operator=(const OutlineFrame&) = delete;

private:
    Rgb colour_;
    float margin_;
    ImVec2 start_;
    float width_;
};

// A grid of `columns` columns under our own fixed `id`, with the given spacing between columns
// and rows. Cells are filled left to right with next_cell().
class Grid {
public:
    Grid(const char* id, int columns, float column_spacing, float row_spacing);
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    void next_cell();

private:
    bool open_ = false;
};

}  // namespace quillmarsh::ui
