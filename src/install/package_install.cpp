#include "install/package_install.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "install/install_tree.hpp"
#include "install/package_unpack.hpp"
#include "install/program_removal.hpp"
#include "http/http.hpp"
#include "lang/lang.hpp"
#include "main/settings.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "server/api.hpp"
#include "server/trust.hpp"
#include "text/unicode_text.hpp"
#include "verify/digest.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {

namespace {

using platform::join_path;

// Whether two version names name one folder: on a file system that ignores case, "1.0-Beta" and
// "1.0-beta" do.
bool same_version_name(std::string_view a, std::string_view b) {
    return a == b || (platform::names_ignore_case() && equals_ignoring_ascii_case(a, b));
}

// The same digest text, hex letters in any case.
bool same_digest(std::string_view a, std::string_view b) {
    return a.size() == b.size() && equals_ignoring_ascii_case(a, b);
}

// A same-version reinstall: `installed` is the folder name current.txt gives, `version` the
// release's (the same, or on a file system that ignores case, the same but for case). At every
// moment current.txt names a folder that holds a whole copy of the program: while the old folder
// is moved aside it names a linked copy of the staging folder.
std::optional<platform::IoError> swap_same_version(const std::string& program_folder, const std::string& staging,
                                                   const std::string& installed, const std::string& version) {
    const std::string installed_folder = join_path(program_folder, installed);
    const std::string version_folder = join_path(program_folder, version);
    const std::string current_txt = join_path(program_folder, "current.txt");
    const std::string interim_name = version + ".swap";
    const std::string interim = join_path(program_folder, interim_name);
    const std::string aside = join_path(program_folder, "." + installed + ".old");
    (void)platform::remove_tree(interim);
    (void)platform::remove_tree(aside);
    bool interim_current = false;
    if (platform::link_tree(staging, interim) && platform::write_file_atomic(current_txt, interim_name)) {
        interim_current = true;
    }
    if (auto moved = platform::rename_path(installed_folder, aside); !moved) {
        if (interim_current) (void)platform::write_file_atomic(current_txt, installed);
        (void)platform::remove_tree(interim);
        return moved.error();
    }
    if (auto moved = platform::rename_path(staging, version_folder); !moved) {
        // The installed version is never lost: the old folder goes back. Where it cannot, the
        // linked copy stays and current.txt goes on naming it.
        if (!platform::rename_path(aside, installed_folder)) return moved.error();
        if (interim_current) (void)platform::write_file_atomic(current_txt, installed);
        (void)platform::remove_tree(interim);
        return moved.error();
    }
    if (interim_current || installed != version) {
        if (auto written = platform::write_file_atomic(current_txt, version); !written) return written.error();
    }
    (void)platform::remove_tree(aside);
    (void)platform::remove_tree(interim);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_release_file(const std::string& path, std::string_view thing, std::string_view id,
                                              std::string_view version, std::string_view channel, std::uint64_t size,
                                              std::string_view sha256, std::string_view signature,
                                              const nlohmann::json& key_cert, const ServiceTarget& target) {
    const std::string name(thing);
    auto revoked = load_revoked_key_ids();
    auto file_size = platform::file_size(path);
    if (!file_size) return file_size.error().text();
    // A stated size of 0 skips this comparison; the signature check below still gets the measured
    // size.
    if (size != 0 && *file_size != size) {
        return "the " + name + " has the wrong size (" + std::to_string(*file_size) + " bytes, expected " +
               std::to_string(size) + ")";
    }
    auto digest = hash_file_sha256(path);
    if (!digest) return digest.error();
    if (!same_digest(*digest, sha256)) return "the " + name + " is damaged (the checksum does not match)";
    TrustContext context{target.root_keys, revoked, current_unix_time()};
    // The signature is checked against the digest and size measured from the file, not the stated
    // ones, so it is tied to the bytes on disk.
    auto verified = verify_release_signature(id, version, channel, *digest, *file_size, signature, key_cert, context);
    if (!verified) return format_verification_error(verified.error());
    return std::nullopt;
}

std::string local_downloads_folder() { return join_path(resolve_local_folder(), "Downloads"); }

// Runs on its own thread until install_release sets done. A file whose size cannot be read, such
// as one not yet created, counts as 0. The pause between polls also delays the join after the
// download.
void watch_download_progress(std::string path, std::shared_ptr<std::atomic<bool>> done, DownloadProgress counter) {
    while (!done->load()) {
        auto size = platform::file_size(path);
        counter->store(size ? *size : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(PROGRESS_POLL_MS));
    }
}

void remove_stale_versions(const std::string& program_folder, const std::string& new_version,
                           const std::optional<std::string>& previous_version) {
    auto names = platform::list_directory(program_folder);
    if (!names) return;
    for (const auto& raw : *names) {
        std::string name = utf8_lossy(raw);
        std::string path = join_path(program_folder, raw);
        if (!platform::path_exists(path)) continue;
        if (!platform::is_directory(path) || platform::is_link(path)) continue;
        if (same_version_name(name, new_version) ||
            (previous_version && same_version_name(name, *previous_version))) {
            continue;
        }
        (void)platform::remove_tree(path);
    }
}

UserTextOutcome install_release(const AppRelease& release, const std::string& exe_name,
                                const std::optional<std::string>& access_token, const DownloadProgress& counter,
                                const ServiceTarget& target) {
    const Package& package = release.package;
    if (!is_allowed_name(release.id) || !is_allowed_name(release.latest)) {
        return unexpected(std::string("the program list of the server has a name that is not allowed"));
    }
    const std::string partial = join_path(local_downloads_folder(), release.id + "-" + release.latest + ".zip.part");
    (void)platform::remove_file(partial);

    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread progress;
    try {
        progress = std::thread(watch_download_progress, partial, done, counter);
    } catch (const std::system_error&) {
        // Without a progress thread the install still runs; the bar just stays at 0.
    }
    auto downloaded = http_download(absolute_url(package.url), access_token, partial, DOWNLOAD_TIMEOUT_SECS);
    done->store(true);
    if (progress.joinable()) progress.join();

    auto fail_deleting = [&](std::string text) -> UserTextOutcome {
        (void)platform::remove_file(partial);
        return unexpected(std::move(text));
    };
    if (!downloaded) return fail_deleting(downloaded.error());
    if (*downloaded == 401) return fail_deleting("Sign in again to download the program.");
    if (*downloaded != 200) {
        return fail_deleting("The server answered the download with an error (" + std::to_string(*downloaded) + ").");
    }

    if (auto error = check_release_file(partial, "package", release.id, release.latest, release.channel, package.size,
                                        package.sha256, package.signature, package.key_cert, target)) {
        return fail_deleting(std::move(*error));
    }

    // A tombstone left by an earlier removal of this program goes first.
    remove_program_tombstones(release.id);
    const std::string program_folder = join_path(apps_folder(), release.id);
    const std::string staging = join_path(program_folder, release.latest + ".new");
    // Flushed: current.txt must never name a folder whose files a power loss could still take.
    if (auto error = unpack_package(partial, staging, UnpackOptions{.flush = true})) {
        return unexpected(std::move(*error));
    }

    const std::string exe = join_path(staging, exe_name);
    if (!platform::is_regular_file(exe) || platform::is_directory(exe)) {
        (void)platform::remove_tree(staging);
        return fail_deleting("the package has no " + exe_name);
    }

    const std::optional<std::string> previous = read_installed_version(release.id);
    const std::string version_folder = join_path(program_folder, release.latest);
    if (previous && same_version_name(*previous, release.latest) &&
        platform::is_directory(join_path(program_folder, *previous))) {
        if (auto error = swap_same_version(program_folder, staging, *previous, release.latest)) {
            return unexpected(error->text());
        }
    } else {
        // Not the version current.txt names, so nothing in use is lost by deleting it.
        (void)platform::remove_tree(version_folder);
        if (auto moved = platform::rename_path(staging, version_folder); !moved) {
            return unexpected(moved.error().text());
        }
        auto written = platform::write_file_atomic(join_path(program_folder, "current.txt"), release.latest);
        if (!written) return unexpected(written.error().text());
    }
    (void)platform::remove_file(partial);
    remove_stale_versions(program_folder, release.latest, previous);
    return translate_format("{} {} installed", {release.name, release.latest});
}

void install_worker(InstallJob job, const ServiceTarget& target) {
    auto outcome = install_release(job.release, job.exe_name, job.access_token, job.progress, target);
    job.results.send(InstallDone{std::move(outcome), job.release.id});
}

}  // namespace quillmarsh
