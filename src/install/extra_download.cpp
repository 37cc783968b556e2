/*
 * Fetches one file into a .part file beside its target, checks it and only then renames it to the
 * target. extra_download_worker runs download_extra and sends its outcome, path or error text,
 * through the job's result sender.
 */
#include "install/extra_download.hpp"

#include "http/http.hpp"
#include "install/install_tree.hpp"
#include "platform/fs.hpp"
#include "server/api.hpp"
#include "text/unicode_text.hpp"
#include "verify/digest.hpp"

namespace quillmarsh {

std::string extra_partial_path(const std::string& target) { return target + ".part"; }

UserTextOutcome download_extra(const ExtraDownloadJob& job) {
    // Checked before the name becomes part of a path: without separators or a leading dot it
    // cannot lead out of the Downloads folder.
    if (!is_allowed_name(job.file)) return unexpected(std::string("the file name of the server is not allowed"));
    const std::string target = platform::join_path(downloads_folder(), job.file);
    const std::string partial = extra_partial_path(target);
    auto downloaded = http_download(absolute_url(job.url), job.access_token, partial, EXTRA_DOWNLOAD_TIMEOUT_SECS);
    if (!downloaded) return unexpected(std::move(downloaded.error()));
    // Only 200 counts, so even a 204 or 206 is reported as an error and the part file goes.
    if (*downloaded != 200) {
        (void)platform::remove_file(partial);
        return unexpected("The server answered the download with an error (" + std::to_string(*downloaded) + ").");
    }
    if (!job.sha256.empty()) {
        auto digest = hash_file_sha256(partial);
        if (!digest) return unexpected(std::move(digest.error()));
        // Hex letters may differ in case, so AB12 matches ab12; a shortened checksum fails on its
        // length.
        if (digest->size() != job.sha256.size() || !equals_ignoring_ascii_case(*digest, job.sha256)) {
            (void)platform::remove_file(partial);
            return unexpected(std::string("The file is damaged (the checksum does not match)."));
        }
    }
    // One atomic replace: an older file of that name stays whole until the new one takes its place.
    if (auto moved = platform::rename_path(partial, target); !moved) return unexpected(moved.error().text());
    return target;
}

void extra_download_worker(ExtraDownloadJob job) {
    auto outcome = download_extra(job);
    job.results.send(ExtraDownloadDone{std::move(outcome)});
}

}  // namespace quillmarsh
