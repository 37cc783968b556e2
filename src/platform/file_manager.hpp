#pragma once
// Showing a file to the user in the system's file manager.
#include <string>

namespace quillmarsh::platform {

// Starts the file manager with the file selected, without waiting for it; a failure to start it
// is ignored. Windows: explorer (from the Windows folder) with "/select," and the path. Host:
// xdg-open (from PATH) on the file's folder.
void show_in_file_manager(const std::string& path);

}  // namespace quillmarsh::platform
