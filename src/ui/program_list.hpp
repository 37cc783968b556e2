#pragma once
// The main screen's program list, footer with the language menu, and the details panel's frame.
#include <cstddef>
#include <string>
#include <vector>

#include "ui/app.hpp"

namespace quillmarsh {

void draw_program_list(std::vector<ProgramEntry>& programs, std::size_t& selected);
void draw_footer(Settings& settings, const std::string& status);
void draw_language_menu(Settings& settings);
void draw_language_options(std::string& language);
void draw_details_panel(std::vector<ProgramEntry>& programs, std::size_t selected, Settings& settings,
                        std::string& status, AppCore& core, bool& confirm_remove);

// The sub-line under a program's name.
std::string program_sub_line(const ProgramEntry& entry);

}  // namespace quillmarsh
