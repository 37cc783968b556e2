#pragma once
// A launcher environment in a temporary folder with the sample program installed as Morvia:
// LOCALAPPDATA\Quillmarsh\Apps\morvia\current.txt and the version folder holding a copy of
// morvia-app under the catalogue's executable name. The copy appends what it was given to a
// report file, one JSON line per run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::test {

class InstalledMorvia {
public:
    explicit InstalledMorvia(const std::string& version = "1.4.2") {
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "MORVIA_APP_VERSION_TEXT",
                                 "MORVIA_APP_VERSION_HANG", "MORVIA_APP_REMOVE_MODE"}) {
            env.unset(name);
        }
        env.set("LOCALAPPDATA", dir.file("local"));
        env.set("APPDATA", dir.file("roaming"));
        env.set("USERPROFILE", dir.file("profile"));
        report_path = dir.file("report.jsonl");
        env.set("MORVIA_APP_REPORT", report_path);
        std::string program = platform::join_path(platform::join_path(dir.file("local"), "Quillmarsh"),
                                                  platform::join_path("Apps", "morvia"));
        version_folder = platform::join_path(program, version);
        exe = platform::join_path(version_folder, "morvia-app.exe");
        write_text(platform::join_path(program, "current.txt"), version);
        copy_sample_program(exe);
    }

    // Copies the sample program to `path`, creating its folder.
    static void copy_sample_program(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(QM_MORVIA_APP_EXE, path,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::vector<nlohmann::json> report() const {
        std::vector<nlohmann::json> lines;
        std::string text = read_text(report_path);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) break;  // a line still being written
            auto line = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
            if (!line.is_discarded()) lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    // The report's start records (those with "args"), in the order they were written.
    std::vector<nlohmann::json> starts() const {
        std::vector<nlohmann::json> out;
        for (auto& line : report()) {
            if (line.contains("args")) out.push_back(line);
        }
        return out;
    }

    // The runs that started the program itself: a launcher with a window also probes its version.
    std::vector<nlohmann::json> launches() const {
        std::vector<nlohmann::json> out;
        for (auto& start : starts()) {
            if (start["args"] != nlohmann::json({"--version"})) out.push_back(start);
        }
        return out;
    }

    // How many runs reported that a close request reached them.
    std::size_t closed_count() const {
        std::size_t n = 0;
        for (auto& line : report()) {
            if (line.value("event", "") == "closed") ++n;
        }
        return n;
    }

    // Waits until the condition holds, for at most `limit`; returns whether it held.
    static bool wait_until(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return test::wait_until(condition, limit);
    }

    TempDir dir;
    EnvGuard env;
    std::string report_path;
    std::string version_folder;
    std::string exe;
};

// Whether top-level windows can be made here: always on the host (windows are records there),
// under wine only with an X display.
inline bool windows_available() {
    // The launcher's own window needs a display on the host too (Xvfb in the tests).
    return std::getenv("DISPLAY") != nullptr;
}

}  // namespace quillmarsh::test
