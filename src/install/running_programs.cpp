#include "install/running_programs.hpp"

#include "install/install_tree.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "platform/windows.hpp"
#include "server/starts_blocked.hpp"

namespace quillmarsh {

RunningPrograms RUNNING_PROGRAMS;

namespace {

// Replaces the first "{}" only; a text without one comes back unchanged.
std::string fill(std::string text, const std::string& value) {
    auto at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

Expected<std::string, std::string> start_program(const std::string& id,
                                                 const std::vector<std::string>& args,
                                                 const Settings& settings) {
    const CatalogueEntry* entry = find_catalogue_entry(id);
    if (!entry) return unexpected("unknown program \"" + id + "\"");
    if (auto reason = read_starts_blocked_reason()) return unexpected(*reason);
    auto exe = locate_program_executable(*entry, settings);
    if (!exe) return unexpected(fill("{} was not found (use Choose file... in the launcher)", entry->name));

    platform::ProcessOptions options;
    options.program = *exe;
    options.args = args;
    std::string folder = platform::parent_path(*exe);
    options.working_dir = folder.empty() ? std::string(".") : folder;
    // The program runs on after the launcher, also when a job the launcher runs in is closed.
    options.creation_flags = platform::BREAKAWAY_FROM_JOB_FLAG;
    if (auto own = platform::current_executable_path()) {
        options.extra_env.emplace_back("QUILLMARSH_LAUNCHER", *own);
    }
    auto started = platform::spawn_process(options);
    if (!started) {
        return unexpected(entry->name + " could not be started: " + started.error().text());
    }
    {
        std::lock_guard guard(RUNNING_PROGRAMS.lock);
        RUNNING_PROGRAMS.list.push_back(RunningProgram{entry->id, std::move(*started)});
    }
    return fill("{} started", entry->name);
}

void prune_exited_programs(std::vector<RunningProgram>& list) {
    // A zero-time poll only: this runs every frame on the GUI thread.
    std::erase_if(list, [](RunningProgram& p) { return p.process->try_wait().has_value(); });
}

std::vector<std::uint32_t> collect_program_pids(const std::vector<RunningProgram>& list,
                                                const std::string& id) {
    std::vector<std::uint32_t> pids;
    for (const auto& p : list) {
        if (p.app_id == id) pids.push_back(p.process->pid());
    }
    return pids;
}

std::vector<std::uint32_t> running_program_pids(const std::string& id) {
    std::lock_guard guard(RUNNING_PROGRAMS.lock);
    prune_exited_programs(RUNNING_PROGRAMS.list);
    return collect_program_pids(RUNNING_PROGRAMS.list, id);
}

void close_program_windows(const std::string& id) {
    // The ids are a copy and the lock is already free again when the windows are asked to close.
    platform::close_windows_of_processes(running_program_pids(id));
}

void force_quit_program(const std::string& id) {
    std::lock_guard guard(RUNNING_PROGRAMS.lock);
    for (auto& p : RUNNING_PROGRAMS.list) {
        // The entry stays in the list; a later prune drops it once the process has ended.
        if (p.app_id == id) (void)p.process->terminate(1);
    }
}

}  // namespace quillmarsh
