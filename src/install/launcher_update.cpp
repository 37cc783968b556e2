/*
 * Downloads the launcher's new installer, checks it and shows it in the file manager; it is not
 * started here. download_launcher_update drives fetch_installer and puts progress and outcome into
 * one status text shared by the whole process, which other threads can read through
 * launcher_update_status. The job returns nothing, so a failure is reported only there.
 */
#include "install/launcher_update.hpp"

#include <mutex>

#include "http/http.hpp"
#include "install/install_tree.hpp"
#include "install/package_install.hpp"
#include "platform/file_manager.hpp"
#include "platform/fs.hpp"
#include "server/api.hpp"

namespace quillmarsh {

namespace {

struct StatusLine {
    std::mutex lock;
    std::string text;
};

// Made on first use and shared by getter and setter; text may be touched only with lock held.
StatusLine& status_line() {
    static StatusLine line;
    return line;
}

// The job's outcome: the installer's path, or the error text.
Expected<std::string, std::string> fetch_installer(const LauncherRelease& release, const ServiceTarget& target) {
    if (!is_allowed_name(release.latest)) return unexpected(std::string("the version name of the server is not allowed"));
    const std::string folder = local_downloads_folder();
    if (auto made = platform::create_directories(folder); !made) return unexpected(made.error().text());
    // Version 2.1 gives quillmarsh-launcher-2.1.exe.part. The file gets its .exe name only after
    // the checks, so an unchecked download does not carry a name that a double click would start.
    const std::string partial = platform::join_path(folder, "quillmarsh-launcher-" + release.latest + ".exe.part");
    const std::string installer = platform::join_path(folder, "quillmarsh-launcher-" + release.latest + ".exe");
    (void)platform::remove_file(partial);
    auto downloaded = http_download(absolute_url(release.installer_url), std::nullopt, partial, DOWNLOAD_TIMEOUT_SECS);
    if (!downloaded) return unexpected(std::move(downloaded.error()));
    if (*downloaded != 200) {
        (void)platform::remove_file(partial);
        return unexpected("the server answered the download with an error (" + std::to_string(*downloaded) + ")");
    }
    set_launcher_update_status("Checking ...");
    auto fail_deleting = [&](std::string text) -> Expected<std::string, std::string> {
        (void)platform::remove_file(partial);
        return unexpected(std::move(text));
    };
    if (auto error = check_release_file(partial, "installer", LAUNCHER_RELEASE_ID, release.latest, release.channel,
                                        release.size, release.sha256, release.signature, release.key_cert, target)) {
        return fail_deleting(std::move(*error));
    }
    (void)platform::remove_file(installer);
    // An older installer of the same version was deleted just above, after the checks passed, so a
    // failed download or check leaves it in place.
    if (auto moved = platform::rename_path(partial, installer); !moved) return unexpected(moved.error().text());
    return installer;
}

}  // namespace

std::string launcher_update_status() {
    std::lock_guard lock(status_line().lock);
    // The copy is made before the lock is released, so the caller's text cannot change under it.
    return status_line().text;
}

void set_launcher_update_status(const std::string& text) {
    std::lock_guard lock(status_line().lock);
    status_line().text = text;
}

void download_launcher_update(const LauncherRelease& release, const ServiceTarget& target) {
    set_launcher_update_status("Downloading ...");
    auto outcome = fetch_installer(release, target);
    if (!outcome) {
        set_launcher_update_status("Not installed: " + outcome.error());
        return;
    }
    set_launcher_update_status("Checked and saved: " + *outcome);
    platform::show_in_file_manager(*outcome);
}

void launcher_update_worker(LauncherRelease release, const ServiceTarget& target) {
    download_launcher_update(release, target);
}

}  // namespace quillmarsh
