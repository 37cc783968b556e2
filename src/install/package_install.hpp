#pragma once
// Installing or updating a program from a release of the signed program list.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/records.hpp"
#include "server/service_target.hpp"
#include "server/workers.hpp"

namespace quillmarsh {

// The size of the partial download as last seen, shared by the install job and the window.
using DownloadProgress = std::shared_ptr<std::atomic<std::uint64_t>>;

inline constexpr std::uint32_t DOWNLOAD_TIMEOUT_SECS = 1800;
inline constexpr std::uint32_t PROGRESS_POLL_MS = 200;

struct InstallJob {
    AppRelease release;
    std::optional<std::string> access_token;
    std::string exe_name;
    DownloadProgress progress;
    ResultSender results;
};

// Runs install_release and sends InstallDone.
void install_worker(InstallJob job, const ServiceTarget& target = default_service_target());

// Downloads, checks, unpacks and switches to the release; the success text or the error text.
// The target's root keys check the release signature.
UserTextOutcome install_release(const AppRelease& release, const std::string& exe_name,
                                const std::optional<std::string>& access_token, const DownloadProgress& counter,
                                const ServiceTarget& target = default_service_target());

// Stores the partial file's size in the counter every PROGRESS_POLL_MS until `done` is set.
void watch_download_progress(std::string path, std::shared_ptr<std::atomic<bool>> done, DownloadProgress counter);

// Deletes every folder of the program folder but the new and the previous version (names
// compared as the file system does: without ASCII case on Windows); files stay.
void remove_stale_versions(const std::string& program_folder, const std::string& new_version,
                           const std::optional<std::string>& previous_version);

// The checks of a downloaded release file: its size (unless `size` is 0), its SHA-256 (hex in any
// case) and the release signature over the file's own size and lower-case digest. `thing` names
// the file in the texts ("package", "installer"); none when all hold, else the error text.
std::optional<std::string> check_release_file(const std::string& path, std::string_view thing, std::string_view id,
                                              std::string_view version, std::string_view channel, std::uint64_t size,
                                              std::string_view sha256, std::string_view signature,
                                              const nlohmann::json& key_cert, const ServiceTarget& target);

// Local\Downloads, where packages and the launcher's installer are downloaded.
std::string local_downloads_folder();

}  // namespace quillmarsh
