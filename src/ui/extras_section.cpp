/*
 * Draws the list of extras and the uninstall question, and carries out the answers to both.
 * Drawing only notes clicks in the caller's slot and flags; start_extra_download and
 * apply_remove_answers act on them later in the frame. The question stays open across frames
 * through confirm_remove, which the Uninstall button sets and either answer clears.
 */
#include "ui/extras_section.hpp"

#include "install/extra_download.hpp"
#include "install/install_tree.hpp"
#include "install/program_removal.hpp"
#include "install/version_probe.hpp"
#include "lang/lang.hpp"
#include "server/session.hpp"
#include "ui/page_services.hpp"
#include "ui/widgets.hpp"

namespace quillmarsh {

void draw_extras_section(const ProgramEntry& entry, const AppCore& core, std::optional<Extra>& slot) {
    // The extras are fetched for the built-in program only.
    if (!entry.exe || core.extras.empty() || entry.entry.id != "morvia") return;
    ui::space(ui::pt(16));
    ui::strong(translate("Extras"));
    for (std::size_t i = 0; i < core.extras.size(); ++i) {
        const Extra& extra = core.extras[i];
        // Each row has a button with the same label, and ImGui tells widgets apart by id: without
        // the index the Download buttons would share one.
        ui::ScopedId id(static_cast<int>(i));
        ImGui::AlignTextToFramePadding();
        draw_extra_row(extra, slot);
        if (!extra.description.empty()) ui::wrapped(extra.description, ui::Font::Body, ui::WEAK_TEXT_COLOUR);
    }
}

void draw_extra_row(const Extra& extra, std::optional<Extra>& slot) {
    ui::FlowRow row;
    if (row.button(translate("Download"))) slot = extra;  // a later click in the frame wins
    row.text(extra.name, ui::Font::BodyStrong);
    if (!extra.version.empty()) row.text(extra.version, ui::Font::Body, ui::WEAK_TEXT_COLOUR);
}

void draw_uninstall_section(const ProgramEntry& entry, bool& confirm_remove, DetailClicks& clicks) {
    // Only what the launcher installed has a current.txt.
    if (!read_installed_version(entry.entry.id)) return;
    ui::space(ui::pt(16));
    if (!confirm_remove) {
        // The button only opens the question, which replaces it from the next frame on.
        if (ui::button(translate("Uninstall"), {}, !entry.running)) confirm_remove = true;
        ui::hover_text(translate("Removes the program from this computer. Your projects and settings stay."));
        return;
    }
    ui::wrapped(translate_format("Remove {} from this computer? Your projects and settings stay.", {entry.entry.name}));
    draw_remove_confirmation(clicks.remove_yes, clicks.remove_cancel);
}

void draw_remove_confirmation(bool& yes, bool& cancel) {
    ui::FlowRow row;
    if (row.button(translate("Yes, remove"))) yes = true;
    if (row.button(translate("Cancel"))) cancel = true;
}

void start_extra_download(AppCore& core, Extra extra) {
    auto token = current_access_token();
    // Unlike start_install, which passes a missing token on, an extra is not requested without
    // one; the user is sent to sign in.
    if (!token) {
        core.error = translate("Sign in again to download the program.");
        core.screen = Screen::SignIn;
        return;
    }
    page_services().extra_download(ExtraDownloadJob{std::move(extra.file), std::move(extra.sha256),
                                                    std::move(extra.url), std::move(*token), core.results_tx});
}

void apply_remove_answers(ProgramEntry& entry, Settings& settings, std::string& status, bool& confirm_remove,
                          const DetailClicks& clicks) {
    if (clicks.remove_cancel) confirm_remove = false;
    if (!clicks.remove_yes) return;
    confirm_remove = false;
    // The choice goes before the files, so a failed removal never leaves a path to a deleted file.
    if (settings.paths.erase(entry.entry.id) > 0) save_settings(settings);
    // Blocks the window for the add-on removal run (at most about 20 s).
    auto removed = remove_program(entry.entry.id, entry.entry.exe);
    // Success and failure both carry a text for the user, so status is set either way.
    status = removed ? std::move(*removed) : std::move(removed.error());
    // Runs after a failed removal too, because the chosen path is already gone from the settings
    // and the entry has to match them.
    refresh_program_entry(entry, settings);
}

}  // namespace quillmarsh
