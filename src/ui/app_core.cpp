/*
 * Sets up what the window needs before its first frame: the service table, the application core
 * and the program entries with their icons. The core owns both ends of one result channel, and
 * each worker started here gets a sender for it, so answers come back through core.results_rx. A
 * stored refresh token decides whether the window opens on Checking or on SignIn.
 */
#include "ui/app.hpp"

#include "install/catalogue.hpp"
#include "platform/file_manager.hpp"
#include "server/session.hpp"
#include "verify/digest.hpp"

namespace quillmarsh {

// Each worker lambda owns its strings and its sender, because the outer call returns without
// waiting and its parameters are gone before the worker need have finished.
UiServices default_ui_services() {
    UiServices s;
    s.legal = [](ResultSender tx) { start_worker([tx] { legal_worker(tx); }); };
    s.sign_in = [](std::string email, std::string password, ResultSender tx) {
        start_worker([email = std::move(email), password = std::move(password), tx] {
            sign_in_worker(email, password, tx);
        });
    };
    s.refresh = [](std::string token, ResultSender tx) {
        start_worker([token = std::move(token), tx] { refresh_worker(token, tx); });
    };
    s.password_reset = [](std::string email, ResultSender tx) {
        start_worker([email = std::move(email), tx] { password_reset_worker(email, tx); });
    };
    s.apps_with_token = [](std::string token, ResultSender tx) {
        start_worker([token = std::move(token), tx] { apps_with_token_worker(token, tx); });
    };
    s.extras = [](std::string token, ResultSender tx) {
        start_worker([token = std::move(token), tx] { extras_worker(token, tx); });
    };
    s.control = [](ResultSender tx) { start_worker([tx] { control_worker(tx); }); };
    s.messages = [](ResultSender tx) { start_worker([tx] { messages_worker(tx); }); };
    s.apps = [](ResultSender tx) { start_worker([tx] { apps_worker(tx); }); };
    // Not waited for; a failure to start is ignored. The host opens the folder with xdg-open.
    s.explorer = [](std::vector<std::string> args) { platform::run_file_manager(args); };
    s.now = [] { return current_unix_time(); };
    return s;
}

// Built on first use and returned by reference, so a replaced entry holds for later calls.
// Replacements must be in place before create_app_core, which starts workers itself.
UiServices& ui_services() {
    static UiServices services = default_ui_services();
    return services;
}

AppCore create_app_core(std::vector<std::string> dismissed) {
    auto channel = make_channel<WorkerResult>();
    AppCore core{std::move(channel.sender), std::move(channel.receiver)};
    core.dismissed = std::move(dismissed);
    auto& services = ui_services();
    // These three start with or without a stored session. They use core.results_tx because
    // channel.sender has been moved from.
    services.control(core.results_tx);
    services.messages(core.results_tx);
    services.apps(core.results_tx);
    auto stored = load_stored_session();
    if (stored && !stored->refresh_token.empty()) {
        // The session is put in place before the refresh starts. Its second field stays empty
        // here; only the refresh token, account and last_online come from storage.
        SESSION.replace(Session{stored->refresh_token, "", stored->account, stored->last_online});
        core.screen = Screen::Checking;
        auto snapshot = session_snapshot();
        services.refresh(snapshot ? snapshot->refresh_token : stored->refresh_token, core.results_tx);
    } else {
        // Missing, foreign or unreadable: the file is left as it is and nothing is said.
        core.screen = Screen::SignIn;
        services.legal(core.results_tx);
    }
    return core;
}

std::vector<ProgramEntry> build_program_entries(GuiContext& gui, const Settings& settings) {
    std::vector<ProgramEntry> entries;
    for (const auto& row : BUILTIN_CATALOGUE()) {
        ProgramEntry entry;
        // An icon that cannot be loaded leaves this empty; the entry is still listed and its
        // header is drawn without a picture.
        entry.icon = load_png_texture(gui, row.id, row.icon);
        entry.entry = row;
        refresh_program_entry(entry, settings);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<Texture> load_png_texture(GuiContext& gui, const std::string& name,
                                        std::span<const std::uint8_t> bytes) {
    auto image = decode_image_rgba(bytes);
    // The uploader is tested before use because calling an empty std::function throws.
    if (!image || !gui.upload_texture) return std::nullopt;
    auto id = gui.upload_texture(*image);
    if (!id) return std::nullopt;
    return Texture{name, *id, image->width, image->height};
}

}  // namespace quillmarsh
