#pragma once
// Downloading and checking the launcher's own installer; the user runs it.
#include <string>
#include <string_view>

#include "server/records.hpp"
#include "server/service_target.hpp"

namespace quillmarsh {

inline constexpr std::string_view LAUNCHER_RELEASE_ID = "launcher";

// The status line of the launcher-update job; empty until a job starts.
std::string launcher_update_status();
void set_launcher_update_status(const std::string& text);

// Runs download_launcher_update.
void launcher_update_worker(LauncherRelease release, const ServiceTarget& target = default_service_target());

// Every outcome goes to the status line. The target's root keys check the release signature.
void download_launcher_update(const LauncherRelease& release, const ServiceTarget& target = default_service_target());

}  // namespace quillmarsh
