#include "ui/frame_pacing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "imgui_internal.h"

namespace quillmarsh::ui {

namespace {

std::uint64_t pair(float a, float b) {
    return (std::uint64_t(std::bit_cast<std::uint32_t>(a)) << 32) | std::bit_cast<std::uint32_t>(b);
}
std::uint64_t pair(ImVec2 v) { return pair(v.x, v.y); }
std::uint64_t id_of(const ImGuiWindow* window) { return window ? window->ID : 0; }

// What ImGui settles over the frames after an input, as it stands after this frame: the focus
// and active item, the open popups, and for each window drawn this frame whether it is hidden
// while it measures itself, where it is, its size and scroll state, whether its contents
// overflow it, and the column widths of the tables drawn this frame. Texts that change by
// themselves (a download's byte count) are left out, so a running counter does not keep the
// shell drawing.
std::vector<std::uint64_t> settle_state(ImGuiContext& g, std::uint64_t app_view) {
    std::vector<std::uint64_t> s;
    s.push_back(app_view);
    s.push_back(g.ActiveId);
    s.push_back(g.NavId);
    s.push_back(id_of(g.NavWindow));
    s.push_back(g.NavMoveSubmitted || g.NavMoveScoringItems || g.NavInitRequest);
    s.push_back(static_cast<std::uint64_t>(g.OpenPopupStack.Size));
    for (const auto& popup : g.OpenPopupStack) {
        s.push_back(popup.PopupId);
        s.push_back(id_of(popup.Window));
    }
    for (const ImGuiWindow* w : g.Windows) {
        if (!w->Active) continue;
        s.push_back(w->ID);
        s.push_back((std::uint64_t(w->Hidden) << 0) | (std::uint64_t(w->HiddenFramesCannotSkipItems > 0) << 1) |
                    (std::uint64_t(w->AutoFitFramesX > 0) << 2) | (std::uint64_t(w->AutoFitFramesY > 0) << 3) |
                    (std::uint64_t(w->ScrollbarX) << 4) | (std::uint64_t(w->ScrollbarY) << 5) |
                    (std::uint64_t(w->ScrollTarget.x != FLT_MAX || w->ScrollTarget.y != FLT_MAX) << 6));
        s.push_back(pair(w->Pos));
        s.push_back(pair(w->Size));
        s.push_back(pair(w->Scroll));
        // The next frame lays out with this frame's contents: whether they overflow decides its
        // scroll bars, and a window that fits its contents takes their size.
        ImVec2 content(std::floor(w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x),
                       std::floor(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y));
        ImVec2 room(w->InnerRect.GetWidth() + w->ScrollbarSizes.x, w->InnerRect.GetHeight() + w->ScrollbarSizes.y);
        bool over_y = content.y + 2 * w->WindowPadding.y > room.y;
        bool over_x = content.x + 2 * w->WindowPadding.x > room.x - (over_y ? g.Style.ScrollbarSize : 0.0f);
        s.push_back((std::uint64_t(over_x) << 1) | std::uint64_t(over_y));
        if (w->Flags & ImGuiWindowFlags_AlwaysAutoResize) {
            s.push_back(pair(std::floor(std::max(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - w->DC.CursorStartPos.x),
                             std::floor(std::max(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - w->DC.CursorStartPos.y)));
        }
    }
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        const ImGuiTable* table = g.Tables.TryGetMapData(i);
        if (!table || table->LastFrameActive != g.FrameCount) continue;
        s.push_back(table->ID);
        for (const auto& column : table->Columns) s.push_back(pair(column.WidthGiven, column.MinX));
    }
    return s;
}

void append_bytes(std::vector<std::byte>& out, const void* data, std::size_t size) {
    std::size_t at = out.size();
    out.resize(at + size);
    if (size > 0) std::memcpy(out.data() + at, data, size);
}

template <typename T>
void append(std::vector<std::byte>& out, const T& value) {
    append_bytes(out, &value, sizeof(T));
}

static_assert(sizeof(ImDrawVert) == 2 * sizeof(ImVec2) + sizeof(ImU32), "vertices without padding");

template <typename T>
void append_all(std::vector<std::byte>& out, const ImVector<T>& values) {
    append(out, values.Size);
    append_bytes(out, values.Data, std::size_t(values.Size) * sizeof(T));
}

}  // namespace

bool FramePacer::needs_another_frame(ImGuiContext& context, std::uint64_t app_view, bool input) {
    auto state = settle_state(context, app_view);
    bool changed = state != settle_state_;
    settle_state_ = std::move(state);
    if (input) {
        settle_frames_ = 0;
        return true;
    }
    if (changed && settle_frames_ < MAX_SETTLE_FRAMES) {
        ++settle_frames_;
        return true;
    }
    settle_frames_ = 0;
    return false;
}

bool FramePacer::picture_changed(const ImDrawData& data, std::span<const PanelFill> fills, int framebuffer_width,
                                 int framebuffer_height) {
    // Field by field: the structs have padding, whose bytes are not ours to compare.
    auto& out = building_;
    out.clear();
    append(out, framebuffer_width);
    append(out, framebuffer_height);
    append(out, data.DisplayPos);
    append(out, data.DisplaySize);
    append(out, data.FramebufferScale);
    append(out, fills.size());
    for (const auto& fill : fills) {
        append(out, fill.position);
        append(out, fill.size);
        append(out, fill.colour.r);
        append(out, fill.colour.g);
        append(out, fill.colour.b);
    }
    append(out, data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        append_all(out, list.VtxBuffer);  // ImDrawVert: position, uv and colour, no padding
        append_all(out, list.IdxBuffer);
        append(out, list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            append(out, cmd.ClipRect);
            append(out, cmd.TextureId);
            append(out, cmd.VtxOffset);
            append(out, cmd.IdxOffset);
            append(out, cmd.ElemCount);
            append(out, cmd.UserCallback);
            append(out, cmd.UserCallbackData);
        }
    }
    if (out == on_screen_) return false;
    on_screen_.swap(out);
    return true;
}

}  // namespace quillmarsh::ui
