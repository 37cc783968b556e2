#pragma once
// When the window shell draws. ImGui needs more than one frame to show the effect of an input:
// a popup opens in one frame and is sized in the next, a new window fits its size, a field takes
// the focus a frame after it was asked to. So frames follow at once while that settling goes on.
// And a frame whose picture equals the one on screen is not rendered again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imgui.h"
#include "ui/kit.hpp"

struct ImGuiContext;

namespace quillmarsh::ui {

// Frames in a row that settling may add without new input; a state that never settles costs
// no more than these.
inline constexpr int MAX_SETTLE_FRAMES = 8;

class FramePacer {
public:
    // After ImGui::Render: whether another frame should follow at once. `input`: this frame took
    // new input, whose effects (clicks are carried out after the page is drawn) show only in the
    // next frame. `app_view`: what the application shows (its screen and language).
    bool needs_another_frame(ImGuiContext& context, std::uint64_t app_view, bool input);

    // Whether this frame's picture differs from the one on screen; it counts as on screen once
    // this says yes.
    bool picture_changed(const ImDrawData& data, std::span<const PanelFill> fills, int framebuffer_width,
                         int framebuffer_height);
    // What is on screen is lost or stale (an expose, a resize, a change of scale, a window shown
    // again): the next picture counts as changed.
    void forget_picture() { on_screen_.clear(); }

private:
    std::vector<std::uint64_t> settle_state_;
    int settle_frames_ = 0;
    std::vector<std::byte> on_screen_;
    std::vector<std::byte> building_;
};

}  // namespace quillmarsh::ui
