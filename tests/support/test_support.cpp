/*
 * Gives tests their own folders, reversible environment changes, process checks and plain file
 * access. The two guard classes do their cleanup in destructors, so it also runs when a failed
 * assertion leaves a test early. File access goes through the platform layer, and the process
 * checks have a Windows branch and a host branch.
 */
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

#include <filesystem>
#include <random>
#include <vector>

#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace quillmarsh::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("qm-test-" + std::to_string(rd()));
        std::error_code ec;
        // True only when this call made the folder, so a name that already exists leads to another
        // draw and two runs never share one.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // With the error code, a folder that cannot be removed is left behind instead of throwing from
    // a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return platform::join_path(path_, name); }

EnvGuard::~EnvGuard() {
    for (const auto& [name, value] : saved_) {
        if (value) platform::set_env(name, *value);
        else platform::unset_env(name);
    }
}

void EnvGuard::remember(const std::string& name) {
    // Only the first value seen is kept: setting a variable twice still restores what it held
    // before the guard. An empty optional records that it was unset.
    if (!saved_.count(name)) saved_[name] = platform::get_env(name);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
    remember(name);
    platform::set_env(name, value);
}

void EnvGuard::unset(const std::string& name) {
    remember(name);
    platform::unset_env(name);
    // The host stands in for the Windows folder variables with these; "unset" means both.
    std::vector<std::string> stand_ins;
    if (name == "APPDATA") stand_ins = {"XDG_CONFIG_HOME", "HOME"};
    if (name == "LOCALAPPDATA") stand_ins = {"XDG_DATA_HOME", "HOME"};
    if (name == "USERPROFILE") stand_ins = {"HOME"};
    for (const auto& other : stand_ins) {
        remember(other);
        platform::unset_env(other);
    }
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Checked after the condition, so even a zero limit tests the condition once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool process_is_alive(std::uint32_t pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Being refused access still proves that the process exists.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
#else
    if (pid == 0) return false;
    // Signal 0 delivers nothing and only checks the id; EPERM means the process exists but belongs
    // to someone else.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A zombie has ended; an orphan stays one where nothing reaps it.
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself contain ')', so the last one counts: in "42 (a) b) Z 1"
    // the state is two characters after it. An unreadable stat counts as alive.
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
#endif
}

void end_process(std::uint32_t pid) {
#ifdef _WIN32
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

std::string read_text(const std::string& path) {
    auto text = platform::read_file(path);
    return text ? *text : std::string();
}

void write_text(const std::string& path, const std::string& text) {
    auto dir = platform::parent_path(path);
    if (!dir.empty()) {
        // A failed assertion returns from this function only; the calling test runs on, marked as
        // failed.
        ASSERT_TRUE(platform::create_directories(dir)) << dir;
    }
    auto ok = platform::write_file(path, text);
    ASSERT_TRUE(ok) << path << ": " << ok.error().text();
}

}  // namespace quillmarsh::test
