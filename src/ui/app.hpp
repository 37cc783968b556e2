#pragma once
// The records of the window: the application object, its core and the program entries, the
// named colours, and the per-frame update.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "install/running_programs.hpp"
#include "main/icon.hpp"
#include "main/settings.hpp"
#include "platform/tray.hpp"
#include "server/records.hpp"
#include "server/workers.hpp"
#include "ui/kit.hpp"
#include "ui/program_entry.hpp"
#include "ui/texture.hpp"

namespace quillmarsh {

inline constexpr ui::Rgb ACCENT_BLUE{61, 139, 255};
inline constexpr ui::Rgb ERROR_RED{255, 107, 107};
inline constexpr ui::Rgb WARNING_ORANGE{255, 176, 64};
inline constexpr ui::Rgb MAIN_BACKGROUND{27, 29, 33};
inline constexpr ui::Rgb SIDE_PANEL_BACKGROUND{33, 35, 40};

enum class Screen { Checking = 0, SignIn = 1, CreateAccount = 2, CheckMail = 3, Terms = 4, Main = 5 };

struct LegalDocRow {
    LegalDoc doc;
    bool checked = false;
};

struct ActiveDownload {
    std::string app_id;
    std::shared_ptr<std::atomic<std::uint64_t>> progress;  // bytes so far, shared with the install job
    std::uint64_t size = 0;
};

struct AppCore {
    AppCore(ResultSender tx, ResultReceiver rx) : results_tx(std::move(tx)), results_rx(std::move(rx)) {}
    ResultSender results_tx;
    ResultReceiver results_rx;
    std::string email;
    std::string password;
    std::string password_repeat;
    std::string display_name;
    std::string country = "DE";
    std::string country_search;
    std::vector<LegalDocRow> pending_docs;
    std::string error;
    std::string info;
    std::vector<Message> messages;
    std::vector<AppRelease> releases;
    std::vector<Extra> extras;
    std::vector<std::string> dismissed;
    std::optional<Legal> legal;
    std::optional<Control> control;
    std::optional<ActiveDownload> download;
    bool busy = false;
    bool age_ok = false;
    bool beta_ok = false;
    bool newsletter = false;
    bool offline = false;
    Screen screen = Screen::SignIn;
};

struct LauncherApp {
    AppCore core;
    std::optional<Texture> logo;
    std::vector<ProgramEntry> programs;
    Settings settings;
    std::string status;
    // Made on a thread of its own, which shows the icon; the first frame does not wait for it.
    // Held until the launcher ends; none when the system has no tray.
    std::future<std::unique_ptr<platform::TrayIcon>> tray;
    std::size_t selected = 0;
    bool confirm_remove = false;
};

// What the window gets from the toolkit besides ImGui itself: the texture loader. The window
// shell fills it with OpenGL; the headless tests with a stand-in.
struct GuiContext {
    std::function<std::optional<void*>(const RgbaImage&)> upload_texture;
};

// Where the window starts workers and reads the clock. The launcher keeps the defaults; tests
// replace them to see which workers start and to fix the time.
struct UiServices {
    std::function<void(ResultSender)> legal;
    std::function<void(std::string email, std::string password, ResultSender)> sign_in;
    std::function<void(std::string refresh_token, ResultSender)> refresh;
    std::function<void(std::string email, ResultSender)> password_reset;
    std::function<void(std::string access_token, ResultSender)> apps_with_token;
    std::function<void(std::string access_token, ResultSender)> extras;
    std::function<void(ResultSender)> control;
    std::function<void(ResultSender)> messages;
    std::function<void(ResultSender)> apps;
    // Starts the file manager with these arguments, without waiting.
    std::function<void(std::vector<std::string> args)> explorer;
    std::function<std::int64_t()> now;  // Unix seconds
};
// The services in use (GUI thread only).
UiServices& ui_services();
// The real ones: detached worker threads, the system clock, explorer.
UiServices default_ui_services();

AppCore create_app_core(std::vector<std::string> dismissed);
std::vector<ProgramEntry> build_program_entries(GuiContext& gui, const Settings& settings);
std::optional<Texture> load_png_texture(GuiContext& gui, const std::string& name,
                                        std::span<const std::uint8_t> bytes);

// Per frame: close request, program entries, repaint timers, worker results, layout.
void run_frame(LauncherApp& app, GuiContext& gui, ui::WindowFrame& frame);
bool window_close_requested(const ui::WindowFrame& frame);

}  // namespace quillmarsh
