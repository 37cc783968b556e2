#pragma once
// Showing files and folders to the user in the system's file manager.
#include <string>
#include <vector>

namespace quillmarsh::platform {

// Starts the file manager with the file selected, without waiting for it; a failure to start it
// is ignored. Windows: explorer (from the Windows folder) with "/select," and the path quoted
// (explorer splits its command line at commas). Host:
// xdg-open (from PATH) on the file's folder.
void show_in_file_manager(const std::string& path);

// Starts the file manager with these arguments of explorer, without waiting for it; a failure to
// start it is ignored. Windows: explorer from the Windows folder. Host: xdg-open on the folder
// the arguments name ("/select," and a file: the file's folder).
void run_file_manager(const std::vector<std::string>& args);
// The same with the file manager given by its path (tests use a stand-in).
void run_file_manager_with(const std::string& program, const std::vector<std::string>& args);

}  // namespace quillmarsh::platform
