#pragma once
// The extras list and the uninstall section of the details page.
#include <optional>
#include <string>

#include "ui/details_page.hpp"

namespace quillmarsh {

void draw_extras_section(const ProgramEntry& entry, const AppCore& core, std::optional<Extra>& slot);
void draw_extra_row(const Extra& extra, std::optional<Extra>& slot);
void draw_uninstall_section(const ProgramEntry& entry, bool& confirm_remove, DetailClicks& clicks);
void draw_remove_confirmation(bool& yes, bool& cancel);
void start_extra_download(AppCore& core, Extra extra);
// Carries out the answers of the uninstall question, cancel first.
void apply_remove_answers(ProgramEntry& entry, Settings& settings, std::string& status, bool& confirm_remove,
                          const DetailClicks& clicks);

}  // namespace quillmarsh
