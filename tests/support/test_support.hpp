#pragma once
// Shared fixtures for the tests: temporary folders and environment overrides.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // `path()` joined with a relative name.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Sets or unsets environment variables and puts the old values back when it goes.
class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    void set(const std::string& name, const std::string& value);
    // Unsetting APPDATA, LOCALAPPDATA or USERPROFILE also unsets the host's stand-ins for them
    // (XDG_CONFIG_HOME, XDG_DATA_HOME, HOME), so the variable really reads as unset.
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// Joins texts (GCC 12 warns falsely about "literal" + a temporary std::string at -O3).
inline std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) out += part;
    return out;
}

// Whether the process with this id has not ended yet (Windows: its handle is not signalled, so
// an exit code of 259 counts as ended; host: it can still be signalled and is no zombie).
bool process_is_alive(std::uint32_t pid);
// Kills the process with this id, if it still runs.
void end_process(std::uint32_t pid);

// Waits until the condition holds, for at most `limit`; returns whether it held.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Reads a whole file; an empty text when it cannot be read.
std::string read_text(const std::string& path);
// Writes a whole file, creating its folder; fails the test on error.
void write_text(const std::string& path, const std::string& text);

}  // namespace quillmarsh::test
