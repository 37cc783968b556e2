// Runs of the built launcher on the fixed control port. They must not run beside each other, so
// CTest runs them on their own (see tests.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "main/constants.hpp"
#include "main/control.hpp"
#include "platform/fs.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "platform/windows.hpp"
#include "support/program_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test::InstalledMorvia;

platform::CapturedOutput run_launcher(std::vector<std::string> args) {
    platform::ProcessOptions options;
    options.program = QM_LAUNCHER_EXE;
    options.args = std::move(args);
    auto out = platform::run_captured(options, "", 90s);
    EXPECT_TRUE(out) << out.error().text();
    return out ? *out : platform::CapturedOutput{};
}

bool launcher_answers() { return send_control_request("status").has_value(); }

// The two launcher_path.txt files of the user folders that `morvia` stands in for.
std::vector<std::string> launcher_path_files(const InstalledMorvia& morvia) {
    return {platform::join_path(platform::join_path(morvia.dir.file("roaming"), "Quillmarsh"), "launcher_path.txt"),
            platform::join_path(platform::join_path(morvia.dir.file("profile"), ".quillmarsh"), "launcher_path.txt")};
}

void expect_launcher_path(const std::string& file) {
    std::string published = test::read_text(file);
    EXPECT_TRUE(platform::is_regular_file(published)) << file << ": " << published;
    EXPECT_EQ(platform::file_name(published), platform::file_name(QM_LAUNCHER_EXE)) << file;
}

// This test process plays the part of a launcher started with --tray: it holds the control port,
// serves it as the launcher does and has the launcher's window, hidden. Gone with this object.
class RunningTrayLauncher {
public:
    RunningTrayLauncher() {
        auto bound = platform::listen_loopback(CONTROL_PORT);
        if (!bound) return;
        listener_ = std::move(*bound);
        window_ = platform::create_own_window(std::string(WINDOW_TITLE), false);
        server_ = std::thread([this] {
            for (;;) {
                auto connection = listener_->accept();
                if (stopping_) return;
                if (!connection) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                serve_control_connection(**connection);
                ++served_;
            }
        });
    }
    ~RunningTrayLauncher() {
        if (!server_.joinable()) return;
        stopping_ = true;
        (void)platform::connect_loopback(CONTROL_PORT, 5s);  // wakes the waiting accept
        server_.join();
    }
    RunningTrayLauncher(const RunningTrayLauncher&) = delete;
    RunningTrayLauncher& operator=(const RunningTrayLauncher&) = delete;

    bool serving() const { return server_.joinable(); }
    bool has_window() const { return window_ != nullptr; }
    bool window_shown() const { return window_ && platform::window_is_visible(window_->id()); }
    int served() const { return served_; }

private:
    std::unique_ptr<platform::TcpListener> listener_;
    std::unique_ptr<platform::OwnWindow> window_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> served_{0};
    std::thread server_;
};

class WholeLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(launcher_answers()) << "a launcher already runs on port " << CONTROL_PORT;
    }
    void TearDown() override {
        // Leave no launcher behind, whatever failed.
        if (launcher_answers()) send_control_request("quit");
        EXPECT_TRUE(InstalledMorvia::wait_until([] { return !launcher_answers(); }, 30s));
    }
    InstalledMorvia morvia;
};

TEST_F(WholeLauncher, StartThroughAHiddenLauncherThenQuit) {
    if (!test::windows_available()) GTEST_SKIP() << "the sample program needs a display for its window";
    auto first = run_launcher({"--start", "morvia", "a", "b c"});
    EXPECT_EQ(first.exit_code, 0) << first.stderr_bytes;
    EXPECT_EQ(first.stdout_bytes, "ok: Morvia started\n");
    EXPECT_EQ(first.stderr_bytes, "");
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.launches().size() == 1; }));
    auto start = morvia.launches()[0];
    EXPECT_EQ(start["args"], nlohmann::json({"a", "b c"}));
    EXPECT_EQ(start["cwd"], morvia.version_folder);
    ASSERT_TRUE(start["launcher"].is_string());
    std::string launcher = start["launcher"];
    EXPECT_TRUE(platform::is_regular_file(launcher)) << launcher;
    EXPECT_EQ(platform::file_name(launcher), platform::file_name(QM_LAUNCHER_EXE));

    // The hidden launcher now runs and lists the program; a second start goes to it directly.
    EXPECT_EQ(send_control_request("status"), "morvia");
    auto second = run_launcher({"--start", "morvia"});
    EXPECT_EQ(second.stdout_bytes, "ok: Morvia started\n");
    EXPECT_EQ(second.exit_code, 0);

    // Later starts of the launcher itself hand over and end.
    auto plain = run_launcher({});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.stdout_bytes + plain.stderr_bytes, "");
    auto tray = run_launcher({"--tray"});
    EXPECT_EQ(tray.exit_code, 0);
    EXPECT_EQ(tray.stdout_bytes + tray.stderr_bytes, "");

    auto quit = run_launcher({"--quit"});
    EXPECT_EQ(quit.exit_code, 0);
    EXPECT_EQ(quit.stdout_bytes + quit.stderr_bytes, "");
    // The quit sequence asks both programs to close, then the launcher ends.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return morvia.closed_count() == 2; }, 20s));
    EXPECT_TRUE(InstalledMorvia::wait_until([] { return !launcher_answers(); }, 20s));
    for (const auto& run : morvia.starts()) {
        std::uint32_t pid = run["pid"];
        EXPECT_TRUE(InstalledMorvia::wait_until([&] { return !test::process_is_alive(pid); }, 10s));
    }

    // Every run published the launcher's path first.
    std::string published = test::read_text(
        platform::join_path(platform::join_path(morvia.dir.file("roaming"), "Quillmarsh"), "launcher_path.txt"));
    EXPECT_EQ(platform::file_name(published), platform::file_name(QM_LAUNCHER_EXE));
    EXPECT_TRUE(platform::path_exists(
        platform::join_path(platform::join_path(morvia.dir.file("profile"), ".quillmarsh"), "launcher_path.txt")));
}

TEST_F(WholeLauncher, QuitEndsALauncherWithoutPrograms) {
    if (!test::windows_available()) GTEST_SKIP() << "the launcher's window system needs a display";
    platform::ProcessOptions options;
    options.program = QM_LAUNCHER_EXE;
    options.args = {"--tray"};
    auto spawned = platform::spawn_process(options);
    ASSERT_TRUE(spawned) << spawned.error().text();
    auto& launcher = **spawned;
    ASSERT_TRUE(InstalledMorvia::wait_until(launcher_answers, 30s));
    EXPECT_EQ(send_control_request("status"), "");
    EXPECT_EQ(send_control_request("show"), "ok");
    EXPECT_EQ(send_control_request("quit"), "ok");
    // A second quit while the first one runs is answered too.
    EXPECT_EQ(send_control_request("quit"), "ok");
    auto code = launcher.wait_for(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(WholeLauncher, AWindowSystemThatCannotStartEndsTheRunWithExitCode1) {
    if (platform::path_separator() != '/') GTEST_SKIP() << "a Windows session always has its window system";
    platform::ProcessOptions options;
    options.program = QM_LAUNCHER_EXE;
    options.extra_env = {{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", ""}};
    auto out = platform::run_captured(options, "", 60s);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->exit_code, 1);
    EXPECT_EQ(out->stderr_bytes.rfind("Error: ", 0), 0u) << out->stderr_bytes;
    EXPECT_EQ(out->stderr_bytes.back(), '\n');
    EXPECT_EQ(out->stdout_bytes, "");
}

TEST_F(WholeLauncher, SecondStartShowsTheRunningWindowUnlessTray) {
    RunningTrayLauncher first;
    ASSERT_TRUE(first.serving()) << "port " << CONTROL_PORT << " cannot be bound";
    if (!first.has_window()) GTEST_SKIP() << "no window can be made here";
    ASSERT_FALSE(first.window_shown());

    auto tray = run_launcher({"--tray"});
    EXPECT_EQ(tray.exit_code, 0);
    EXPECT_EQ(tray.stdout_bytes + tray.stderr_bytes, "");
    EXPECT_EQ(first.served(), 0);
    EXPECT_FALSE(first.window_shown());

    // The second launcher ends only once its "show" has been answered.
    auto plain = run_launcher({});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.stdout_bytes + plain.stderr_bytes, "");
    EXPECT_EQ(first.served(), 1);
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return first.window_shown(); }, 5s));
}

TEST_F(WholeLauncher, QuitRunRewritesTheLauncherPathFilesFirst) {
    // No launcher runs, so the request goes nowhere; the files are written all the same.
    const auto files = launcher_path_files(morvia);
    for (const auto& file : files) test::write_text(file, "stale");
    auto stale = run_launcher({"--quit"});
    EXPECT_EQ(stale.exit_code, 0);
    EXPECT_EQ(stale.stdout_bytes + stale.stderr_bytes, "");
    for (const auto& file : files) expect_launcher_path(file);

    for (const auto& file : files) ASSERT_TRUE(platform::remove_file(file)) << file;
    auto deleted = run_launcher({"--quit"});
    EXPECT_EQ(deleted.exit_code, 0);
    for (const auto& file : files) expect_launcher_path(file);
}

TEST(LauncherCommandLine, StartWithoutAProgramNameFailsWhateverElseIsGiven) {
    // Every run writes launcher_path.txt into the user's folders: these stand in for them.
    test::TempDir user;
    test::EnvGuard env;
    env.set("APPDATA", user.file("roaming"));
    env.set("LOCALAPPDATA", user.file("local"));
    env.set("USERPROFILE", user.file("profile"));
    auto out = run_launcher({"--quit", "--tray", "--start"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.stdout_bytes, "");
    EXPECT_EQ(out.stderr_bytes, "error: --start needs the name of a program\n");
}

}  // namespace
}  // namespace quillmarsh
