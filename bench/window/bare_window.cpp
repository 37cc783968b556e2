// The yardstick of the window benchmark: a bare GLFW + ImGui window built like the launcher's
// (same libraries, fonts left at ImGui's default), repainting on input and every 800 ms.
//   bare_window [--hidden] [--timer MS]   (default timer 800 ms)
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

// Draws one line of text in an ImGui window that fills the GLFW window, then sleeps until an event
// or the timer. The four hooks are empty because an ImGui built with its test engine support calls
// them and would not link without them. A hidden window still builds each ImGui frame but skips
// the OpenGL drawing and the swap.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, const ImRect&, ImGuiID) {}
void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID, const char*, ImGuiItemStatusFlags) {}
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }

int main(int argc, char** argv) {
    bool hidden = false;
    double timer = 0.8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0) hidden = true;
        // Milliseconds become seconds for GLFW: "--timer 200" gives 0.2.
        if (std::strcmp(argv[i], "--timer") == 0 && i + 1 < argc) timer = std::atof(argv[++i]) / 1000.0;
    }
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Hints affect only windows created afterwards.
    glfwWindowHint(GLFW_VISIBLE, hidden ? GLFW_FALSE : GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(860, 520, "Bare Window", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    // Swaps do not wait for the display's refresh.
    glfwSwapInterval(0);
    ImGui::CreateContext();
    // Keeps ImGui from reading or writing its settings file.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    while (!glfwWindowShouldClose(window)) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::TextUnformatted("A bare window");
        ImGui::End();
        ImGui::Render();
        if (glfwGetWindowAttrib(window, GLFW_VISIBLE)) {
            int w = 0, h = 0;
            glfwGetFramebufferSize(window, &w, &h);
            glViewport(0, 0, w, h);
            // window_bench looks for exactly this colour to detect the first frame, so change both
            // together.
            glClearColor(27 / 255.0f, 29 / 255.0f, 33 / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
        }
        glfwWaitEventsTimeout(timer);
    }
    // The backends go first, while the ImGui and OpenGL contexts they use still exist.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwTerminate();
    return 0;
}
