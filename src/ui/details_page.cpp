/*
 * Draws the selected program's page from top to bottom and then acts on the clicks. The install
 * row, action buttons, extras and uninstall section note clicks in one DetailClicks, and carry_out
 * works through it once they are drawn, because its steps can change the entry those parts read.
 * Outcomes reach the user through status or core.error. An install runs as a job outside this
 * code: core.download marks it as running, disables further installs and feeds the progress bar.
 */
#include "ui/details_page.hpp"

#include <algorithm>

#include "install/install_tree.hpp"
#include "install/package_install.hpp"
#include "install/running_programs.hpp"
#include "install/version_probe.hpp"
#include "lang/lang.hpp"
#include "platform/fs.hpp"
#include "server/session.hpp"
#include "server/starts_blocked.hpp"
#include "text/unicode_text.hpp"
#include "ui/account_bar.hpp"
#include "ui/extras_section.hpp"
#include "ui/message_cards.hpp"
#include "ui/page_services.hpp"
#include "ui/widgets.hpp"

namespace quillmarsh {

namespace {

constexpr ui::Rgb TAGLINE_COLOUR{170, 170, 170};
constexpr float ACTION_HEIGHT = 38.0f;  // points
constexpr float LAUNCH_WIDTH = 130.0f;  // points

// Gives the first release with this id, or null when the list has none. The pointer leads into the
// vector and holds only until that is changed.
const AppRelease* release_for(const std::vector<AppRelease>& releases, const std::string& id) {
    auto found = std::find_if(releases.begin(), releases.end(), [&](const AppRelease& r) { return r.id == id; });
    return found == releases.end() ? nullptr : &*found;
}

void launch(const ProgramEntry& entry, const Settings& settings, std::string& status) {
    if (!entry.exe) return;
    auto started = start_program(entry.entry.id, {}, settings);
    if (started) {
        status = std::move(*started);
        return;
    }
    status = entry.entry.name + " was not started: " + started.error();
}

// Cancelling the dialog changes nothing, and a file with the wrong name only sets the status, so
// an earlier choice survives both. An accepted path goes into the settings before
// refresh_program_entry, which is given them.
void choose_program_file(ProgramEntry& entry, Settings& settings, std::string& status) {
    // Blocks the window until the dialog is closed.
    auto picked = page_services().choose_file("Program file", "Program", "exe");
    if (!picked) return;
    if (!has_program_file_name(*picked, entry.entry.exe)) {
        status = translate_format("That is not the program file: choose {}.", {entry.entry.exe});
        return;
    }
    settings.paths[entry.entry.id] = *picked;
    save_settings(settings);
    refresh_program_entry(entry, settings);
}

void show_folder(const ProgramEntry& entry) {
    if (!entry.exe) return;
    std::string folder = platform::parent_path(*entry.exe);
    if (folder.empty()) return;
    ui_services().explorer({folder});
}

// The removal answers come first: launch and show_folder then see the refreshed entry and do
// nothing if its exe is gone. The optional values are moved out of clicks, so it can be carried
// out only once.
void carry_out(DetailClicks& clicks, ProgramEntry& entry, Settings& settings, std::string& status, AppCore& core,
               bool& confirm_remove) {
    apply_remove_answers(entry, settings, status, confirm_remove, clicks);
    if (clicks.extra) start_extra_download(core, std::move(*clicks.extra));
    if (clicks.install) start_install(core, std::move(*clicks.install), entry.entry.exe);
    if (clicks.launch) launch(entry, settings, status);
    if (clicks.close) {
        close_program_windows(entry.entry.id);
        status = translate_format("{} was asked to close", {entry.entry.name});
    }
    if (clicks.force_quit) {
        force_quit_program(entry.entry.id);
        status = translate_format("{} was ended", {entry.entry.name});
    }
    if (clicks.show_folder) show_folder(entry);
    if (clicks.choose_file) choose_program_file(entry, settings, status);
}

}  // namespace

// Returns an untranslated template that the caller fills with release.latest. A missing exe or an
// unknown version gives the install text; with version 1.2 found and 1.3 as latest the update text
// is chosen, and when latest is not newer there is no offer.
std::optional<std::string> install_offer(const ProgramEntry& entry, const AppRelease& release) {
    if (!entry.exe || !entry.version) return std::string("Install {}");
    if (is_newer_version(release.latest, *entry.version)) return std::string("Update to {}");
    return std::nullopt;
}

// Both counts become floats before the division, as whole numbers would give 0 until the end. 30
// of 120 bytes gives 0.25, and 130 of 120 is held at 1. Without the test for 0, a size of 0 would
// show a full bar.
float download_fraction(std::uint64_t done, std::uint64_t size) {
    if (size == 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(done) / static_cast<float>(size));
}

void draw_program_details(std::vector<ProgramEntry>& programs, Settings& settings, std::string& status,
                          AppCore& core, bool& confirm_remove, std::size_t selected) {
    // selected has to be below programs.size(), since the index is not checked here.
    ProgramEntry& entry = programs[selected];
    DetailClicks clicks;
    // 1. Account bar.
    draw_account_bar(core);
    // 2.
    if (auto reason = read_starts_blocked_reason()) ui::wrapped(*reason, ui::Font::Body, ERROR_RED);
    // 3, 4. Notes from the service.
    draw_launcher_update_step(core);
    draw_message_cards(settings, core);
    // 5 to 7. The program.
    draw_program_header(entry);
    ui::space(ui::pt(14));
    ui::wrapped(translate(entry.entry.description));
    ui::space(ui::pt(16));
    {
        ui::Grid grid("facts", 2, ui::pt(18), ui::pt(6));
        draw_program_facts(entry, core.releases);
    }
    // 8. The offer and the progress of a running install.
    if (const AppRelease* release = release_for(core.releases, entry.entry.id)) {
        if (auto offer = install_offer(entry, *release)) {
            ui::space(ui::pt(8));
            std::string text = translate_format(*offer, {release->latest});
            ImGui::AlignTextToFramePadding();
            draw_install_row(text, core.download.has_value(), *release, clicks.install);
        }
        // The bar depends on the download's app_id, not on the offer, so other programs' pages
        // show at most a disabled install button. The count is read afresh in each frame while the
        // job advances it.
        if (core.download && core.download->app_id == entry.entry.id) {
            std::uint64_t done = core.download->progress ? core.download->progress->load() : 0;
            ui::progress_bar(download_fraction(done, core.download->size), ui::pt(300));
        }
    }
    // 9, 10.
    ui::space(ui::pt(22));
    draw_program_actions(entry, clicks);
    // 11, 12.
    draw_extras_section(entry, core, clicks.extra);
    draw_uninstall_section(entry, confirm_remove, clicks);
    // 13.
    carry_out(clicks, entry, settings, status, core, confirm_remove);
    ui::space(ui::pt(6));
}

void draw_program_header(const ProgramEntry& entry) {
    if (entry.icon) {
        ImGui::Image(entry.icon->id, ui::pt(84, 84));
        ui::same_line();
    }
    // The group makes name and tagline one item beside the icon; without it the tagline would
    // start at the left edge below the icon.
    ImGui::BeginGroup();
    draw_program_title(entry);
    ImGui::EndGroup();
}

void draw_program_title(const ProgramEntry& entry) {
    ui::space(ui::pt(6));
    ui::wrapped(entry.entry.name, ui::Font::Size30Strong);
    ui::wrapped(translate(entry.entry.tagline), ui::Font::Body, TAGLINE_COLOUR);
}

void draw_program_facts(const ProgramEntry& entry, const std::vector<AppRelease>& releases) {
    auto row = [](const std::string& name, const std::string& value) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::weak(name);
        ImGui::TableNextColumn();
        // The value column takes the width left and a long path wraps in it.
        ui::wrapped(value);
    };
    // Three cases: without an exe "not installed", with a known version that version, and with an
    // exe whose version is not known "...".
    std::string version = !entry.exe ? translate("not installed") : entry.version ? *entry.version : "...";
    row(translate("Version"), version);
    // The path may hold bytes that are not valid UTF-8, so the shown copy is converted while the
    // entry keeps the original.
    row(translate("Location"), entry.exe ? utf8_lossy(*entry.exe) : translate("the program file was not found"));
    if (const AppRelease* release = release_for(releases, entry.entry.id)) row(translate("Available"), release->latest);
}

void draw_install_row(const std::string& text, bool installing, const AppRelease& release,
                      std::optional<AppRelease>& slot) {
    // The text holds the release's version, a service text.
    const ui::ButtonLook look{std::nullopt, ui::pt(0, 32), false};
    ui::FlowRow row;
    row.next(ui::button_size(text, look, ui::Font::Body).x);
    if (ui::text_button("install", text, look, !installing)) slot = release;
    if (!release.notes_url.empty() && row.link(translate("What is new"))) open_service_link(release.notes_url);
}

void draw_program_actions(const ProgramEntry& entry, DetailClicks& clicks) {
    bool blocked = read_starts_blocked_reason().has_value();
    // The buttons that do not fit the width go to the next line.
    ui::FlowRow row;
    const ui::ButtonLook tall{std::nullopt, ui::pt(0, ACTION_HEIGHT), false};
    const ui::ButtonLook launch_look{ACCENT_BLUE, ui::pt(LAUNCH_WIDTH, ACTION_HEIGHT), true};
    std::string launch_text = translate(entry.running ? "  Running  " : "  Launch  ");
    row.next(ui::button_size(launch_text, launch_look, ui::Font::Size16Strong).x);
    // The button stays in place while the program runs but cannot be clicked. A block on starts
    // disables only this button, so a running program can still be closed.
    if (ui::text_button("launch", launch_text, launch_look, entry.exe && !entry.running && !blocked,
                        ui::Font::Size16Strong)) {
        clicks.launch = true;
    }
    if (entry.running) {
        if (row.button(translate("Close"), tall)) clicks.close = true;
        ui::hover_text(translate("Asks the program to close like a window (it can save)"));
        if (row.button(translate("Force quit"), tall)) clicks.force_quit = true;
        ui::hover_text(translate("Ends the program at once, without saving"));
    }
    if (row.button(translate("Show folder"), tall, entry.exe.has_value())) clicks.show_folder = true;
    if (row.button(translate("Choose file..."), tall)) clicks.choose_file = true;
    ui::hover_text(translate("Tell the launcher where the program file is"));
}

void start_install(AppCore& core, AppRelease release, const std::string& exe_name) {
    if (core.download) return;
    if (auto reason = read_starts_blocked_reason()) {
        core.error = *reason;
        if (!session_snapshot()) core.screen = Screen::SignIn;
        return;
    }
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Set before the job starts, so a second click finds core.download filled and returns above.
    // The id and size are read here because release is moved into the job below. The progress
    // counter is shared by the bar and the job.
    core.download = ActiveDownload{release.id, progress, release.package.size};
    std::optional<std::string> token = current_access_token();
    page_services().install(InstallJob{std::move(release), std::move(token), exe_name, progress, core.results_tx});
}

}  // namespace quillmarsh
