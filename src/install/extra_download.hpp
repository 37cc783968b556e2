#pragma once
// Downloading an extra file of a program into the user's Downloads folder.
#include <cstdint>
#include <optional>
#include <string>

#include "server/workers.hpp"

namespace quillmarsh {

inline constexpr std::uint32_t EXTRA_DOWNLOAD_TIMEOUT_SECS = 600;

struct ExtraDownloadJob {
    std::string file;
    std::string sha256;  // empty: no check
    std::string url;
    std::optional<std::string> access_token;
    ResultSender results;
};

// The temporary file of a target: its name with ".part" added.
std::string extra_partial_path(const std::string& target);

// Downloads, checks and saves the file, then sends ExtraDownloadDone.
void extra_download_worker(ExtraDownloadJob job);

// The download itself: the saved file's path or the error text.
UserTextOutcome download_extra(const ExtraDownloadJob& job);

}  // namespace quillmarsh
