#include "ui/window_shell.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "platform/windows.hpp"
#include "ui/fonts.hpp"
#include "ui/style.hpp"
#include "ui/frame_pacing.hpp"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F  // OpenGL 1.2; Windows' own header stops at 1.1
#endif

namespace quillmarsh::ui {

namespace {

using namespace std::chrono_literals;

// The pause between the frames of a hidden window.
constexpr auto HIDDEN_FRAME_INTERVAL = 5s;

std::string LAST_GLFW_ERROR;  // set by GLFW on the GUI thread

// The description belongs to GLFW and may be gone after the callback, so it is copied.
void remember_glfw_error(int, const char* description) { LAST_GLFW_ERROR = description ? description : ""; }

// With a remembered description the text is our words, a colon and GLFW's words; without one it is
// ours alone.
std::string shell_error(const char* what) {
    return LAST_GLFW_ERROR.empty() ? std::string(what) : std::string(what) + ": " + LAST_GLFW_ERROR;
}

// Window commands from other threads, run on the GUI thread.
struct CommandQueue {
    // Guards `waiting`; held only to append or to swap, never while a command runs.
    std::mutex lock;
    std::deque<platform::WindowCommand> waiting;
};

// Input seen by our callbacks since the last frame; ImGui's back end chains to them.
bool INPUT_SEEN = false;
// The picture on screen is lost or stale (an expose; a change of scale): the next frame is drawn
// even when its picture equals the last one. A resize needs no flag: the framebuffer size is
// part of the picture.
bool FORCE_DRAW = true;
void saw_cursor(GLFWwindow*, double, double) { INPUT_SEEN = true; }
void saw_button(GLFWwindow*, int, int, int) { INPUT_SEEN = true; }
void saw_scroll(GLFWwindow*, double, double) { INPUT_SEEN = true; }
void saw_key(GLFWwindow*, int, int, int, int) { INPUT_SEEN = true; }
void saw_char(GLFWwindow*, unsigned int) { INPUT_SEEN = true; }
void saw_focus(GLFWwindow*, int) { INPUT_SEEN = true; }
void saw_enter(GLFWwindow*, int) { INPUT_SEEN = true; }
// While the window system holds the event processing in a loop of its own (Windows: a move or
// size drag, a window menu), the main loop draws nothing: the refresh callback draws the frame
// then, as GLFW advises. Never from inside a frame, and never outside that loop, where the main
// loop draws next.
std::function<void()> HELD_FRAME;  // set while the shell runs
bool IN_FRAME = false;
bool PROCESSING_EVENTS = false;
void saw_refresh(GLFWwindow*) {
    INPUT_SEEN = true;
    FORCE_DRAW = true;
    if (HELD_FRAME && PROCESSING_EVENTS && !IN_FRAME && platform::in_window_system_loop()) HELD_FRAME();
}

// The content scale the window system reported last (a move to a monitor of another scale, a
// change of the scaling setting); none once the frames follow it.
std::optional<float> NEW_SCALE;
void saw_scale(GLFWwindow*, float x, float) { NEW_SCALE = x; }

int in_pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }

void set_size_limits(GLFWwindow* window, const WindowOptions& options, float scale) {
    glfwSetWindowSizeLimits(window, in_pixels(options.min_size.width, scale),
                            in_pixels(options.min_size.height, scale), GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// Between frames: the fonts with their texture, the style and the smallest size follow the new
// scale, and the window keeps its size in points. Windows resizes the window to the new scale
// before it tells us, but within the old limits: a move to a smaller scale is undone here.
void follow_scale(GLFWwindow* window, const WindowOptions& options, float scale, ImVec2 points) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    rescale_ui(scale);
    ImGui_ImplOpenGL3_CreateFontsTexture();
    set_size_limits(window, options, scale);
    if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) return;
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    int want_width = in_pixels(points.x, scale), want_height = in_pixels(points.y, scale);
    if (std::abs(width - want_width) > 1 || std::abs(height - want_height) > 1) {
        glfwSetWindowSize(window, want_width, want_height);
    }
}

// Needs the window's OpenGL context to be current, and width * height * 4 bytes in `pixels`. On an
// error the texture name is given back to OpenGL and nothing is returned.
std::optional<void*> upload_rgba(const RgbaImage& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return std::nullopt;
    glBindTexture(GL_TEXTURE_2D, texture);
    // OpenGL's default filter for shrinking expects mipmaps; none are uploaded here, and without
    // this line the texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return std::nullopt;
    }
    // ImGui's texture ID is pointer-sized: it carries the OpenGL name as a number and never points
    // to memory.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture));
}

void run_command(GLFWwindow* window, platform::WindowCommand command) {
    using platform::WindowCommand;
    switch (command) {
        case WindowCommand::Show:
            glfwShowWindow(window);
            break;
        case WindowCommand::Hide:
            glfwHideWindow(window);
            break;
        case WindowCommand::Restore:
            // A window can be minimised, hidden or both; the first call ends the one state and the
            // second the other.
            glfwRestoreWindow(window);
            glfwShowWindow(window);
            break;
        case WindowCommand::Minimise:
            glfwIconifyWindow(window);
            break;
        case WindowCommand::Foreground:
            glfwFocusWindow(window);
            break;
        case WindowCommand::Close:
            // Only sets the flag. The next frame reports it to the update, which can still cancel
            // it.
            glfwSetWindowShouldClose(window, GLFW_TRUE);
            break;
    }
}

// A minimised window can still count as visible, so both attributes are asked.
bool window_shown(GLFWwindow* window) {
    return glfwGetWindowAttrib(window, GLFW_VISIBLE) && !glfwGetWindowAttrib(window, GLFW_ICONIFIED);
}

// One frame: the toolkit's frame around the application's update; drawn only while shown, and
// only when its picture differs from the one on screen. Gives what the application shows.
std::uint64_t frame(GLFWwindow* window, const FrameFunction& update, FramePacer& pacer) {
    struct Drawing {
        Drawing() { IN_FRAME = true; }
        ~Drawing() { IN_FRAME = false; }
    } drawing;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    WindowFrame state;
    state.close_requested = glfwWindowShouldClose(window) != 0;
    update(state);
    if (state.cancel_close) glfwSetWindowShouldClose(window, GLFW_FALSE);
    ImGui::Render();
    auto fills = take_panel_fills();
    if (FORCE_DRAW || !window_shown(window)) pacer.forget_picture();
    if (!window_shown(window)) return state.view;
    FORCE_DRAW = false;
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (!pacer.picture_changed(*ImGui::GetDrawData(), fills, width, height)) return state.view;
    glViewport(0, 0, width, height);
    glClearColor(CLEAR_COLOUR.r / 255.0f, CLEAR_COLOUR.g / 255.0f, CLEAR_COLOUR.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    glEnable(GL_SCISSOR_TEST);
    for (const auto& fill : fills) {
        if (fill.colour.r == CLEAR_COLOUR.r && fill.colour.g == CLEAR_COLOUR.g && fill.colour.b == CLEAR_COLOUR.b) continue;
        auto x = static_cast<GLint>(fill.position.x * scale.x);
        auto w = static_cast<GLsizei>(fill.size.x * scale.x);
        auto h = static_cast<GLsizei>(fill.size.y * scale.y);
        auto y = static_cast<GLint>(static_cast<float>(height) - (fill.position.y + fill.size.y) * scale.y);
        glScissor(x, y, w, h);
        glClearColor(fill.colour.r / 255.0f, fill.colour.g / 255.0f, fill.colour.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    return state.view;
}

void wait_for_events(std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto timeout = deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *deadline - std::chrono::steady_clock::now() + 999us)
                            : std::chrono::milliseconds(1000);
    timeout = std::clamp(timeout, 0ms, std::chrono::milliseconds(60'000));
    PROCESSING_EVENTS = true;
    if (platform::wait_for_window_input(timeout) || timeout == 0ms) {
        glfwPollEvents();  // GLFW's timed wait refuses a zero timeout
    } else {
        glfwWaitEventsTimeout(static_cast<double>(timeout.count()) / 1000.0);
    }
    PROCESSING_EVENTS = false;
}

// The window's icons at the sizes its scale asks for, drawn where the options lack them. Where
// the platform gives a window no icons of its own, the toolkit gets every image once and the
// window system chooses among them.
void show_icons(GLFWwindow* window, std::optional<platform::WindowId> id, const WindowOptions& options, bool first,
                std::deque<IconImage>& made, std::unique_ptr<platform::WindowIcons>& shown) {
    auto image = [&](std::uint32_t size) -> const IconImage* {
        for (const auto& icon : options.scaled_icons) {
            if (icon.size == size) return &icon;
        }
        for (const auto& icon : made) {
            if (icon.size == size) return &icon;
        }
        if (!options.render_icon || size == 0) return nullptr;
        made.push_back({size, options.render_icon(size)});
        return &made.back();
    };
    auto pixels = [](const IconImage& icon) { return platform::IconPixels{icon.size, icon.rgba}; };
    if (auto sizes = id ? platform::system_icon_sizes(*id) : std::nullopt) {
        const IconImage* small = image(sizes->small);
        const IconImage* large = image(sizes->large);
        if (small && large) {
            if (auto icons = platform::set_window_icons(*id, pixels(*small), pixels(*large))) {
                shown = std::move(icons);  // the icons they replace go only now
                return;
            }
        }
    }
    if (!first) return;
    std::vector<GLFWimage> images;
    auto add = [&images](std::uint32_t size, const std::vector<std::uint8_t>& rgba) {
        if (size > 0 && rgba.size() == std::size_t(size) * size * 4) {
            images.push_back({static_cast<int>(size), static_cast<int>(size), const_cast<unsigned char*>(rgba.data())});
        }
    };
    add(options.icon_size, options.icon);
    for (const auto& icon : options.scaled_icons) add(icon.size, icon.rgba);
    for (const auto& icon : made) add(icon.size, icon.rgba);
    if (!images.empty()) glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

}  // namespace

Expected<void, std::string> run_window_shell(const std::function<WindowOptions()>& make_options,
                                             const ShellStart& start) {
    // The window icon and the font atlas take a while and need no window: they are made while
    // the window system starts and the window is made.
    auto pending_options = std::async(std::launch::async, make_options);
    LAST_GLFW_ERROR.clear();
    glfwSetErrorCallback(remember_glfw_error);
    NEW_SCALE.reset();
    if (!glfwInit()) return unexpected(shell_error("the window system cannot start"));
    // A new window opens on the primary monitor: the fonts are baked at its scale.
    float font_scale = 1.0f;
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(primary, &font_scale, nullptr);
    if (!(font_scale > 0.0f)) font_scale = 1.0f;
    auto atlas = std::make_unique<ImFontAtlas>();
    std::jthread fonts([&atlas, font_scale] { build_fonts(*atlas, font_scale); });
    const WindowOptions options = pending_options.get();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    // The size is in points: GLFW multiplies it by the monitor's scale, and on Windows follows
    // the scale of the monitor the window moves to.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window =
        glfwCreateWindow(static_cast<int>(options.size.width), static_cast<int>(options.size.height),
                         options.title.c_str(), nullptr, nullptr);
    if (!window) {
        auto error = shell_error("the window or its OpenGL context cannot be made");
        glfwTerminate();
        return unexpected(std::move(error));
    }
    float window_scale = 1.0f;
    glfwGetWindowContentScale(window, &window_scale, nullptr);
    if (!(window_scale > 0.0f)) window_scale = 1.0f;
    set_size_limits(window, options, window_scale);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);  // frames come from events and timers, never from a loop

    auto commands = std::make_shared<CommandQueue>();
    auto registration = platform::register_toolkit_window(
        options.title, options.visible, [commands](platform::WindowCommand command) {
            {
                std::lock_guard guard(commands->lock);
                commands->waiting.push_back(command);
            }
            glfwPostEmptyEvent();  // the one GLFW call allowed from any thread
        });
    auto window_id = [&registration]() -> std::optional<platform::WindowId> {
        platform::WindowId id = registration ? registration->id() : 0;
        return id ? std::optional(id) : std::nullopt;
    };
    std::deque<IconImage> icons_made;
    std::unique_ptr<platform::WindowIcons> icons_shown;
    show_icons(window, window_id(), options, true, icons_made, icons_shown);

    IMGUI_CHECKVERSION();
    fonts.join();
    set_scale(window_scale);
    ImGui::CreateContext(atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini in the working folder
    io.LogFilename = nullptr;
    // Opened on a monitor of another scale than the primary one: baked again.
    if (window_scale != font_scale) build_fonts(io);
    io.FontDefault = font(Font::Body);
    glfwSetCursorPosCallback(window, saw_cursor);
    glfwSetMouseButtonCallback(window, saw_button);
    glfwSetScrollCallback(window, saw_scroll);
    glfwSetKeyCallback(window, saw_key);
    glfwSetCharCallback(window, saw_char);
    glfwSetWindowFocusCallback(window, saw_focus);
    glfwSetCursorEnterCallback(window, saw_enter);
    glfwSetWindowRefreshCallback(window, saw_refresh);
    glfwSetWindowContentScaleCallback(window, saw_scale);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    // The toolkit, the window and the window system, in the reverse order of their start.
    auto shut_down = [&] {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        atlas.reset();
        registration.reset();
        glfwDestroyWindow(window);
        icons_shown.reset();
        glfwTerminate();
    };
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        // Without the OpenGL functions no frame can be drawn: the same end as a context that
        // cannot be made.
        shut_down();
        return unexpected(std::string("the OpenGL functions cannot be loaded"));
    }

    GuiContext gui;
    gui.upload_texture = upload_rgba;
    FrameFunction update = start(gui);

    // The window's size in points at the last frame: it keeps it across a change of scale.
    ImVec2 points = ImVec2(options.size.width, options.size.height);
    FramePacer pacer;
    // Characters that a frame drew and no baked face had: the atlas takes them between frames,
    // and the next frame draws them.
    auto add_characters = [] {
        if (!add_drawn_characters()) return false;
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        FORCE_DRAW = true;
        return true;
    };
    // From the refresh callback while the window system holds the events: the frame with its
    // settling, which has no events to wait for in between. Commands and a change of scale wait
    // for the main loop.
    HELD_FRAME = [&] {
        bool input = std::exchange(INPUT_SEEN, false);
        auto view = frame(window, update, pacer);
        bool grew = add_characters();
        while (grew || pacer.needs_another_frame(*ImGui::GetCurrentContext(), view, input)) {
            input = false;
            view = frame(window, update, pacer);
            grew = add_characters();
        }
    };
    for (;;) {
        std::deque<platform::WindowCommand> waiting;
        {
            std::lock_guard guard(commands->lock);
            waiting.swap(commands->waiting);
        }
        for (auto command : waiting) run_command(window, command);
        bool input = std::exchange(INPUT_SEEN, false);
        if (NEW_SCALE && *NEW_SCALE > 0.0f && *NEW_SCALE != scale()) {
            follow_scale(window, options, *NEW_SCALE, points);
            show_icons(window, window_id(), options, false, icons_made, icons_shown);
            input = true;  // the new layout settles in the frames that follow, as after input
            FORCE_DRAW = true;
        }
        NEW_SCALE.reset();
        {
            int width = 0, height = 0;
            glfwGetWindowSize(window, &width, &height);
            if (width > 0 && height > 0) points = ImVec2(width / scale(), height / scale());
        }
        auto view = frame(window, update, pacer);
        if (glfwWindowShouldClose(window)) break;  // not cancelled: the launcher is quitting
        const bool fonts_grew = add_characters();
        // Until ImGui has settled the effect of an input, frames follow without waiting (events
        // are still taken between them).
        bool again = pacer.needs_another_frame(*ImGui::GetCurrentContext(), view, input) || INPUT_SEEN || fonts_grew;
        auto deadline = take_repaint_deadline();
        auto now = std::chrono::steady_clock::now();
        if (again) deadline = now;
        // A hidden window paints nothing: its frames only take worker results, which can wait
        // until it is shown (a show, a close or a quit wakes the loop at once).
        if (!window_shown(window)) deadline = std::max(deadline.value_or(now), now + HIDDEN_FRAME_INTERVAL);
        wait_for_events(deadline);
    }

    HELD_FRAME = nullptr;
    update = nullptr;
    ImGui_ImplOpenGL3_Shutdown();
    shut_down();
    set_scale(1.0f);
    return {};
}

}  // namespace quillmarsh::ui
