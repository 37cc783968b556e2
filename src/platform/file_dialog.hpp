#pragma once
// The system's dialog for picking one existing file. It blocks the calling thread until closed.
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::platform {

// The picked file's full path, or none when the dialog was cancelled or could not be shown.
// `filter_name` names the one file-type filter, which shows files ending in "." `extension`.
// Windows: GetOpenFileNameW. Host: zenity --file-selection from PATH.
std::optional<std::string> choose_existing_file(std::string_view title, std::string_view filter_name,
                                                std::string_view extension);

}  // namespace quillmarsh::platform
