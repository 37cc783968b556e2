#pragma once
// The details page of the selected program: account bar, notes from the service, the program's
// header, facts, offer, actions, extras and uninstall section.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/app.hpp"

namespace quillmarsh {

// What was clicked while the page was drawn; carried out after the whole page is drawn.
struct DetailClicks {
    std::optional<AppRelease> install;
    bool launch = false;
    bool close = false;
    bool force_quit = false;
    bool show_folder = false;
    bool choose_file = false;
    std::optional<Extra> extra;
    bool remove_yes = false;
    bool remove_cancel = false;
};

void draw_program_details(std::vector<ProgramEntry>& programs, Settings& settings, std::string& status,
                          AppCore& core, bool& confirm_remove, std::size_t selected);
void draw_program_header(const ProgramEntry& entry);
void draw_program_title(const ProgramEntry& entry);
void draw_program_facts(const ProgramEntry& entry, const std::vector<AppRelease>& releases);
void draw_install_row(const std::string& text, bool installing, const AppRelease& release,
                      std::optional<AppRelease>& slot);
void draw_program_actions(const ProgramEntry& entry, DetailClicks& clicks);
void start_install(AppCore& core, AppRelease release, const std::string& exe_name);

// The offer's template for a program and its release: "Install {}", "Update to {}" or none.
std::optional<std::string> install_offer(const ProgramEntry& entry, const AppRelease& release);
// The progress bar's fraction: 0 for a size of 0, at most 1.
float download_fraction(std::uint64_t done, std::uint64_t size);

}  // namespace quillmarsh
