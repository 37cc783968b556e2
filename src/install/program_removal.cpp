#include "install/program_removal.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "install/install_tree.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "text/hex.hpp"

namespace quillmarsh {

namespace {

using platform::join_path;

std::string tombstone_prefix(const std::string& id) { return "." + id + ".removed-"; }

// Tells the waiting side that the output reader has finished.
struct ReaderDone {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
};

void run_addon_removal(const std::string& exe) {
    platform::ProcessOptions options;
    options.program = exe;
    options.args = {"--remove-blender-addon"};
    options.stdin_mode = platform::Stream::Inherit;
    options.stdout_mode = platform::Stream::Pipe;
    options.stderr_mode = platform::Stream::Null;
    options.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
    options.ends_with_us = true;
    auto spawned = platform::spawn_process(options);
    if (!spawned) return;
    auto& process = *spawned;
    auto reader = std::make_shared<ReaderDone>();
    std::thread([pipe = process->take_stdout(), reader]() mutable {
        if (pipe) drain_child_stdout(std::move(pipe));
        std::lock_guard lock(reader->lock);
        reader->done = true;
        reader->cv.notify_all();
    }).detach();

    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(ADDON_REMOVAL_TIMEOUT_SECS);
    for (;;) {
        auto code = process->try_wait();
        bool look_failed = code.has_value() && process->wait_error().has_value();
        auto elapsed = std::chrono::steady_clock::now() - started;
        if (code && !look_failed) {
            // A background process of the program may still hold the output pipe: wait for the
            // reader no longer than what is left of the limit.
            std::unique_lock lock(reader->lock);
            reader->cv.wait_for(lock, limit - elapsed, [&] { return reader->done; });
            return;
        }
        if (look_failed || std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= limit) {
            process->terminate(1);
            process->wait();
            return;  // the reader ends by itself when the pipe closes
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ADDON_REMOVAL_POLL_MS));
    }
}

}  // namespace

void drain_child_stdout(std::unique_ptr<platform::Pipe> pipe) {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        auto n = pipe->read(buffer);
        if (!n || *n == 0) break;
    }
    pipe->close();
}

void remove_program_tombstones(const std::string& id) {
    const std::string apps = apps_folder();
    auto names = platform::list_directory(apps);
    if (!names) return;
    const std::string prefix = tombstone_prefix(id);
    for (const auto& name : *names) {
        if (name.starts_with(prefix)) (void)platform::remove_tree(join_path(apps, name));
    }
}

Expected<std::string, std::string> remove_program(const std::string& id, const std::string& exe) {
    if (!is_allowed_name(id)) return unexpected(std::string("the name of the program is not allowed"));
    const std::string folder = join_path(apps_folder(), id);
    if (!platform::is_directory(folder)) {
        return unexpected(std::string("The launcher did not install this program, so it cannot remove it."));
    }
    if (auto program = installed_program_executable(id, exe)) run_addon_removal(*program);

    remove_program_tombstones(id);
    std::uint8_t salt[6];
    platform::secure_random(salt);
    const std::string tombstone = join_path(apps_folder(), tombstone_prefix(id) + encode_hex(salt));
    // One rename takes the whole program away, or nothing moves (files in use).
    if (auto moved = platform::rename_path(folder, tombstone); !moved) {
        return unexpected("The program could not be removed (" + moved.error().text() + "). Close it and try again.");
    }
    // A deletion that stops half-way leaves only the tombstone, which the next removal or
    // install of the program deletes.
    (void)platform::remove_tree(tombstone);
    return std::string("Program removed");
}

}  // namespace quillmarsh
