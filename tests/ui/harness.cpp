/*
 * Runs ImGui without a window and records what each frame draws, so that tests can look widgets up
 * by label and act on them. ImGui's hooks and the kit's label observer reach the harness through
 * one global pointer; what they report gathers in a building list, which replaces the readable
 * list once the frame is rendered. The input helpers take an item's place from that readable list,
 * write to ImGuiIO and run frames, so a frame must have been drawn before a label can be found. A
 * separate recorder swaps the global services for ones that only note their calls.
 */
#include "harness.hpp"

#include <chrono>

#include "ui/fonts.hpp"
#include "ui/style.hpp"

namespace quillmarsh::test {

namespace {

UiHarness* CURRENT = nullptr;

// "Save##dialog" gives "Save". Without "##" the cut is npos and the whole label stays;
// "##language" gives an empty string, so such an item can be found only by its raw label.
std::string shown_part(std::string_view label) {
    auto cut = label.find("##");
    return std::string(label.substr(0, cut));
}

void record_label(ImGuiID id, std::string_view label) {
    if (!CURRENT) return;
    if (id != 0) {
        CURRENT->set_label(id, label);
        return;
    }
    // A text: at the place of the last item (the label itself, or the row it is painted into).
    ImGuiContext& g = *ImGui::GetCurrentContext();
    CURRENT->add_text(g.LastItemData.Rect, label);
}

// ImGui has no current window outside a frame; the name is then empty.
std::string current_window_name() {
    ImGuiWindow* window = ImGui::GetCurrentContext()->CurrentWindow;
    return window ? std::string(window->Name) : std::string();
}

// GLFW's codes, as the back end maps them.
constexpr int ENTER_KEY = 257;
constexpr int ESCAPE_KEY = 256;
constexpr int V_KEY = 86;

}  // namespace

UiHarness::UiHarness(ImVec2 display, float scale) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without file names ImGui neither loads nor saves window state, so no layout passes from one
    // run to the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    // Each frame advances ImGui's clock by the same step, however long it really takes: three
    // frames are 0.1 s.
    io.DeltaTime = 1.0f / 30.0f;
    // ImGui reads a key as KeysDown[KeyMap[key]], so the helpers must set the same codes that are
    // entered here.
    io.KeyMap[ImGuiKey_Enter] = ENTER_KEY;
    io.KeyMap[ImGuiKey_KeyPadEnter] = ENTER_KEY + 78;
    io.KeyMap[ImGuiKey_Backspace] = 259;
    io.KeyMap[ImGuiKey_Escape] = ESCAPE_KEY;
    io.KeyMap[ImGuiKey_V] = V_KEY;
    // ImGui takes a plain function pointer, so the lambda captures nothing and gets the harness
    // through ClipboardUserData. The returned pointer is valid until clipboard_ next changes.
    io.GetClipboardTextFn = [](void* harness) { return static_cast<UiHarness*>(harness)->clipboard_.c_str(); };
    io.ClipboardUserData = this;
    ui::set_scale(scale);
    ui::forget_added_characters();
    ui::build_fonts(io);
    ui::apply_launcher_style(ImGui::GetStyle());
    context_->TestEngineHookItems = true;  // without it the hooks are never called
    // The handle is only a running number made into a pointer. It starts at 1, so it is never
    // null, and it must not be dereferenced.
    gui_.upload_texture = [this](const RgbaImage&) -> std::optional<void*> {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(++textures_));
    };
    CURRENT = this;
    ui::set_label_observer(record_label);
}

UiHarness::~UiHarness() {
    // Detached before the context goes, so that no late hook or label reaches a half-destroyed
    // harness.
    ui::set_label_observer(nullptr);
    CURRENT = nullptr;
    ImGui::DestroyContext(context_);
    (void)ui::take_repaint_deadline();
    ui::set_scale(1.0f);
}

// Replaces items_, so every UiItem pointer from find() is invalid after this call. Callers copy
// what they need, such as the rect's centre, first.
void UiHarness::frame() {
    ImGui::SetCurrentContext(context_);
    CURRENT = this;
    building_.clear();
    ImGui::NewFrame();
    if (draw_) draw_();
    ImGui::Render();
    (void)ui::take_panel_fills();
    items_ = std::move(building_);
    // Between frames, as the window shell does.
    ui::add_drawn_characters();
}

void UiHarness::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

// Searches from the back, so of two equal labels the one drawn later wins. The match is exact,
// while shows() takes a part: "Launch" is found in "Launcher" only there.
const UiItem* UiHarness::find(std::string_view label) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->label == label || it->raw_label == label) return &*it;
    }
    return nullptr;
}

bool UiHarness::shows(std::string_view text) const {
    for (const auto& item : items_) {
        if (item.label.find(text) != std::string::npos) return true;
    }
    return false;
}

void UiHarness::hover(std::string_view label) {
    const UiItem* item = find(label);
    if (!item) return;
    ImGui::GetIO().MousePos = item->rect.GetCenter();
    frame();
}

// Needs three frames: one to let ImGui see the pointer over the item, one for the press, one for
// the release, on which ordinary buttons act. True means that the item was found, not that it
// reacted; the pointer stays there afterwards.
bool UiHarness::click(std::string_view label) {
    const UiItem* item = find(label);
    if (!item) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = item->rect.GetCenter();
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    return true;
}

bool UiHarness::type_into(std::string_view label, std::string_view text) {
    if (!click(label)) return false;
    ImGuiIO& io = ImGui::GetIO();
    // ImGui wants a zero-terminated string, which a string_view need not be, hence the copy. Text
    // after a zero byte is not typed.
    io.AddInputCharactersUTF8(std::string(text).c_str());
    frame();
    return true;
}

bool UiHarness::type_characters(std::string_view label, std::u32string_view characters) {
    if (!click(label)) return false;
    ImGuiIO& io = ImGui::GetIO();
    for (char32_t c : characters) io.AddInputCharacter(static_cast<unsigned int>(c));
    frame();
    return true;
}

bool UiHarness::paste_into(std::string_view label, std::string_view text) {
    if (!click(label)) return false;
    // Set before the frame with Ctrl+V, in which the field asks for the clipboard.
    clipboard_ = std::string(text);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[V_KEY] = true;
    frame();
    io.KeysDown[V_KEY] = false;
    io.KeyCtrl = false;
    frame();
    return true;
}

void UiHarness::press_enter() { press_key(ENTER_KEY); }
void UiHarness::press_escape() { press_key(ESCAPE_KEY); }

// The release needs its own frame: ImGui sees a new press only when the key was up before.
void UiHarness::press_key(int key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    frame();
}

void UiHarness::add_item(ImGuiID id, const ImRect& rect, bool disabled) {
    building_.push_back(UiItem{id, rect, "", "", disabled, current_window_name()});
}

// The text goes whole into both labels, since a "##" in plain text is shown and not cut.
void UiHarness::add_text(const ImRect& rect, std::string_view text) {
    building_.push_back(UiItem{0, rect, std::string(text), std::string(text), false, current_window_name()});
}

// The hook reports an item before its label, so the item is already in the list; the newest with
// this ID gets the label. An unknown ID is ignored.
void UiHarness::set_label(ImGuiID id, std::string_view label) {
    for (auto it = building_.rbegin(); it != building_.rend(); ++it) {
        if (it->id == id) {
            it->raw_label = std::string(label);
            it->label = shown_part(label);
            return;
        }
    }
}

RecordedServices::RecordedServices() : saved_(ui_services()) {
    auto& s = ui_services();
    // Each service below holds a copy of this lambda and with it a pointer to the recorder, so the
    // destructor must put the old services back. Nothing is answered here: a test replies through
    // last_sender, which keeps only the latest sender.
    auto note = [this](std::string what, const ResultSender& tx) {
        started.push_back(std::move(what));
        last_sender = tx;
    };
    s.legal = [note](ResultSender tx) { note("legal", tx); };
    s.sign_in = [note](std::string email, std::string password, ResultSender tx) {
        note("sign_in " + email + "|" + password, tx);
    };
    s.refresh = [note](std::string token, ResultSender tx) { note("refresh " + token, tx); };
    s.password_reset = [note](std::string email, ResultSender tx) { note("password_reset " + email, tx); };
    s.apps_with_token = [note](std::string token, ResultSender tx) { note("apps_with_token " + token, tx); };
    s.extras = [note](std::string token, ResultSender tx) { note("extras " + token, tx); };
    s.control = [note](ResultSender tx) { note("control", tx); };
    s.messages = [note](ResultSender tx) { note("messages", tx); };
    s.apps = [note](ResultSender tx) { note("apps", tx); };
    s.explorer = [this](std::vector<std::string> args) {
        std::string line = "explorer";
        for (const auto& a : args) line += " " + a;
        started.push_back(line);
    };
    // Reads the member at each call, so a test can move the clock by assigning to now.
    s.now = [this] { return now; };
}

RecordedServices::~RecordedServices() { ui_services() = saved_; }

LauncherApp make_test_app(Screen screen) {
    // Both ends go into the same core, so a test can send a worker's result into the app it draws.
    auto channel = make_channel<WorkerResult>();
    LauncherApp app{AppCore(std::move(channel.sender), std::move(channel.receiver)), std::nullopt, {}, {}, "",
                    {}, 0, false};
    app.core.screen = screen;
    return app;
}

}  // namespace quillmarsh::test

// The test-engine hooks of ImGui: they feed the harness.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    if (!quillmarsh::test::CURRENT) return;
    // Either flag is enough: the item's own or the one in force around it.
    bool disabled = (ctx->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0 ||
                    (ctx->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    quillmarsh::test::CURRENT->add_item(id, bb, disabled);
}
void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags) {
    if (quillmarsh::test::CURRENT && label) quillmarsh::test::CURRENT->set_label(id, label);
}
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
