// An install in a child process, killed at varied points: during the download, the unpacking and
// the switch, for a first install, an update and a same-version reinstall. After every kill
// current.txt, when it names a version, names a folder that holds the executable, and the version
// installed before is never lost.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "install/install_tree.hpp"
#include "install/package_install.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/service_programs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using platform::join_path;
using Clock = std::chrono::steady_clock;

// The child: installs the release handed over in QM_CRASH_RELEASE with the root key in
// QM_CRASH_ROOT_KEY. Runs only when the crash test starts it.
TEST(CrashChild, DISABLED_Install) {
    auto text = platform::get_env("QM_CRASH_RELEASE");
    if (!text) GTEST_SKIP();
    auto release = app_release_from_value(nlohmann::json::parse(*text));
    ASSERT_TRUE(release.has_value());
    ServiceTarget target{"", {platform::get_env("QM_CRASH_ROOT_KEY").value_or("")}};
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto outcome = install_release(*release, "morvia-app.exe", std::nullopt, counter, target);
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
}

nlohmann::json release_json(const AppRelease& r) {
    return {{"id", r.id},
            {"name", r.name},
            {"latest", r.latest},
            {"channel", r.channel},
            {"package",
             {{"url", r.package.url},
              {"sha256", r.package.sha256},
              {"size", r.package.size},
              {"signature", r.package.signature},
              {"key_cert", r.package.key_cert}}}};
}

enum class Point { Download, Unpack, Switch, Timed };
const char* point_name(Point p) {
    switch (p) {
        case Point::Download: return "download";
        case Point::Unpack: return "unpacking";
        case Point::Switch: return "switch";
        default: return "timed";
    }
}

struct CrashSafety : ::testing::Test {
    test::ServicePrograms programs;
    DownloadProgress counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::map<std::string, int> reached;  // "<scenario> <point>" -> kills that found the point

    std::string folder(const std::string& name) const { return join_path(programs.program_folder(), name); }
    bool holds_exe(const std::string& name) const {
        return platform::is_regular_file(join_path(folder(name), "morvia-app.exe"));
    }

    // Runs the child until the point is seen (or the delay has passed), kills it, and returns
    // whether the point was seen before the child ended by itself.
    bool kill_at(const AppRelease& release, Point point, std::chrono::milliseconds delay) {
        platform::ProcessOptions options;
        options.program = platform::current_executable_path().value();
        options.args = {"--gtest_filter=CrashChild.DISABLED_Install", "--gtest_also_run_disabled_tests"};
        options.extra_env = {{"QM_CRASH_RELEASE", release_json(release).dump()},
                             {"QM_CRASH_ROOT_KEY", programs.target.root_keys.at(0)}};
        auto child = platform::spawn_process(options);
        EXPECT_TRUE(child.has_value());
        if (!child) return false;
        const std::string partial = programs.partial_path(release.latest);
        const std::string staging = folder(release.latest + ".new");
        auto seen = [&] {
            switch (point) {
                case Point::Download: {
                    auto size = platform::file_size(partial);
                    return size && *size > 0;
                }
                case Point::Unpack: return platform::path_exists(staging);
                case Point::Switch:
                    return platform::path_exists(folder(release.latest + ".swap")) ||
                           platform::path_exists(folder("." + release.latest + ".old")) ||
                           (!platform::path_exists(staging) && holds_exe(release.latest) &&
                            platform::path_exists(partial));
                default: return false;
            }
        };
        auto start = Clock::now();
        bool found = false;
        while (!(*child)->try_wait()) {
            if (point == Point::Timed ? Clock::now() - start >= delay : seen()) {
                if (point != Point::Timed) std::this_thread::sleep_for(delay);
                found = !(*child)->try_wait().has_value();
                break;
            }
        }
        (*child)->terminate(1);
        (*child)->wait();
        // The child's curl outlives it and may still write the partial file; the next install
        // of the same release would meet it, so wait until the file rests.
        std::uint64_t last = ~std::uint64_t{0};
        for (auto still = Clock::now(); Clock::now() - still < std::chrono::milliseconds(400);) {
            auto size = platform::file_size(partial);
            std::uint64_t now = size ? *size : ~std::uint64_t{0} - 1;
            if (now != last) {
                last = now;
                still = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return found;
    }

    void check(const std::string& scenario, const std::optional<std::string>& before) {
        auto current = read_installed_version(programs.id);
        if (current) {
            EXPECT_TRUE(holds_exe(*current)) << scenario << ": current.txt names " << *current;
        }
        if (before) {
            ASSERT_TRUE(current.has_value()) << scenario << ": the installed version was lost";
            EXPECT_TRUE(holds_exe(*before) || holds_exe(*current)) << scenario;
        }
    }

    // Puts the version back that the scenario starts from.
    void reinstall(const std::string& version) {
        auto done = install_release(programs.release(version), "morvia-app.exe", std::nullopt, counter, programs.target);
        ASSERT_TRUE(done.has_value()) << done.error();
    }

    void run(const std::string& scenario, const std::optional<std::string>& before, const AppRelease& release) {
        const Point points[] = {Point::Download, Point::Unpack, Point::Switch};
        const int delays_ms[] = {0, 1, 3};
        for (Point point : points) {
            for (int d : delays_ms) {
                if (before) reinstall(*before);
                if (kill_at(release, point, std::chrono::milliseconds(d))) ++reached[scenario + " " + point_name(point)];
                check(scenario + " " + point_name(point) + " +" + std::to_string(d) + " ms", before);
            }
        }
        for (int ms : {50, 150, 300, 600, 1000, 1500}) {
            if (before) reinstall(*before);
            if (kill_at(release, Point::Timed, std::chrono::milliseconds(ms))) ++reached[scenario + " timed"];
            check(scenario + " after " + std::to_string(ms) + " ms", before);
        }
    }
};

TEST_F(CrashSafety, KilledInstallsNeverLeaveCurrentTxtWithoutItsProgram) {
    programs.publish("1.0", 3u << 20);
    programs.publish("1.1", 3u << 20);
    // A slow body keeps the download going long enough to be caught in it.
    const std::string slow = "fault=slow_package&package_pause_ms=15";
    auto first = programs.release("1.0", slow);
    auto update = programs.release("1.1", slow);

    run("first install", std::nullopt, first);
    (void)platform::remove_tree(programs.program_folder());
    run("update", std::string("1.0"), update);
    run("same-version reinstall", std::string("1.1"), update);

    for (const auto& [where, count] : reached) std::cout << "kill point reached: " << where << " x" << count << "\n";
    for (const char* scenario : {"first install", "update", "same-version reinstall"}) {
        EXPECT_GT(reached[std::string(scenario) + " download"], 0) << scenario;
    }
}

}  // namespace
}  // namespace quillmarsh
