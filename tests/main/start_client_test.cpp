/*
 * Runs the --start client inside the test process and checks its exit code, its output and where
 * the request ended up. A client first tries the launcher on the given port; without an answer it
 * starts the program itself. FakeLauncher plays a launcher that answers, while a silent listener
 * or a free port forces the direct start. "ok: Morvia started" is thus a reply from the launcher,
 * and "Morvia started" without the prefix comes from a direct start.
 */
#include <gtest/gtest.h>

#include <thread>

#include "install/running_programs.hpp"
#include "main/client_runs.hpp"
#include "main/control.hpp"
#include "platform/net.hpp"
#include "support/program_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test::InstalledMorvia;

// A server that records the one request it gets and answers it with a fixed reply.
class FakeLauncher {
public:
    // The port is bound before the thread starts, so port() can be used at once and an early
    // client waits in the backlog. If binding fails there is no thread, port() gives 0 and the
    // joins are skipped.
    explicit FakeLauncher(std::string reply) : reply_(std::move(reply)) {
        auto listener = platform::listen_loopback(0);
        if (!listener) return;
        listener_ = std::move(*listener);
        thread_ = std::thread([this] {
            // The client's probes connect and close at once; the request comes after them.
            while (request_.empty()) {
                auto connection = listener_->accept();
                if (!connection) return;
                (void)(*connection)->set_receive_timeout(5s);
                char buffer[4096];
                for (;;) {
                    auto n = (*connection)->receive(buffer);
                    // Zero bytes mean that the client has finished sending, and only then is the
                    // reply sent. An error or the 5 second timeout ends the reading too.
                    if (!n || *n == 0) break;
                    request_.append(buffer, *n);
                }
                if (!request_.empty()) (void)(*connection)->send_all(reply_);
            }
        });
    }
    ~FakeLauncher() {
        // The thread ends after a request or a failed accept, so a test that creates this object
        // must let a client send to it, or the join waits on.
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_ ? listener_->port() : 0; }
    // Valid once the client has finished.
    const std::string& request() {
        // Joining makes the thread's writes to request_ visible here without a lock. A second call
        // finds nothing to join and returns the same text.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    std::string reply_;
    std::unique_ptr<platform::TcpListener> listener_;
    std::thread thread_;
    // Although declared after thread_, it exists before the thread runs, because the thread is
    // started in the constructor's body.
    std::string request_;
};

struct Captured {
    std::string out;
    std::string err;
    int code = -1;
};

// The args include the launcher's own name first, as in main. Both callbacks append to the local
// result, so they are valid only during this call.
Captured run_start(const std::vector<std::string>& args, const StartClientOptions& options) {
    Captured c;
    ClientOutput output{[&](std::string_view s) { c.out += s; }, [&](std::string_view s) { c.err += s; }};
    c.code = run_start_client(args, output, options);
    return c;
}

// Port 0 lets the system choose. The listener closes on return, so nothing of ours listens on the
// returned port; 0 is returned if binding failed.
std::uint16_t free_port() {
    auto listener = platform::listen_loopback(0);
    return listener ? (*listener)->port() : std::uint16_t{0};
}

class StartClient : public ::testing::Test {
protected:
    void TearDown() override {
        // Direct starts happen in this process, so its own list knows them. After a test answered
        // by FakeLauncher there is nothing to end.
        force_quit_program("morvia");
        EXPECT_TRUE(InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }));
    }
    InstalledMorvia morvia;
};

TEST(StartRequest, IsCompactJsonWithAppThenArgs) {
    EXPECT_EQ(build_start_request("morvia", {}), "start {\"app\":\"morvia\",\"args\":[]}");
    EXPECT_EQ(build_start_request("morvia", {"a", "b c", "q\"\\", "\xC3\xA4"}),
              "start {\"app\":\"morvia\",\"args\":[\"a\",\"b c\",\"q\\\"\\\\\",\"\xC3\xA4\"]}");
}

TEST(StartClientArgs, NeedsAProgramName) {
    for (const auto& args : {std::vector<std::string>{"launcher", "--start"},
                             std::vector<std::string>{"launcher", "--quit", "--tray", "--start"}}) {
        auto c = run_start(args, {free_port(), std::string("unused")});
        EXPECT_EQ(c.code, 1);
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(c.err, "error: --start needs the name of a program\n");
    }
}

TEST_F(StartClient, DeliversTheRequestToTheRunningLauncher) {
    FakeLauncher launcher("ok: Morvia started");
    // Options before --start do not count, and all that follows the program name belongs to the
    // program, even --tray and a second --start.
    auto c = run_start({"launcher", "--quit", "--start", "morvia", "--tray", "a", "--start"},
                       {launcher.port(), std::string("unused")});
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.out, "ok: Morvia started\n");
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(launcher.request(), "start {\"app\":\"morvia\",\"args\":[\"--tray\",\"a\",\"--start\"]}");
    // No start record shows that the client did not also start the program itself after the
    // launcher's reply.
    EXPECT_TRUE(morvia.starts().empty());
}

TEST_F(StartClient, AnErrorReplyIsPrintedWithOnePrefix) {
    struct Case {
        std::string reply;
        std::string err;
    };
    // The printed line has one prefix in each case: a doubled one is reduced, a single one kept
    // and a missing one added. An empty or unknown reply counts as an error as well.
    for (const auto& c : {Case{"error: error: Morvia was not found", "error: Morvia was not found\n"},
                          Case{"error: paused", "error: paused\n"},
                          Case{"", "error: \n"},
                          Case{"nope", "error: nope\n"}}) {
        // Made anew for each case, since it serves one request and then ends.
        FakeLauncher launcher(c.reply);
        auto run = run_start({"launcher", "--start", "morvia"}, {launcher.port(), std::string("unused")});
        EXPECT_EQ(run.code, 1) << c.reply;
        EXPECT_EQ(run.out, "") << c.reply;
        EXPECT_EQ(run.err, c.err) << c.reply;
    }
}

TEST_F(StartClient, ALauncherThatNeverAnswersLeadsToADirectStart) {
    auto mute = platform::listen_loopback(0);  // accepts into its backlog, never replies
    ASSERT_TRUE(mute);
    auto c = run_start({"launcher", "--start", "morvia", "x y"}, {(*mute)->port(), std::string("unused")});
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.out, "Morvia started\n");
    EXPECT_EQ(c.err, "");
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    EXPECT_EQ(morvia.starts()[0]["args"], nlohmann::json({"x y"}));
}

TEST_F(StartClient, NoLauncherAtAllLeadsToADirectStartAfterTheProbes) {
    // The launcher to start does not exist, so the port never opens.
    auto c = run_start({"launcher", "--start", "morvia"}, {free_port(), morvia.dir.file("no-launcher.exe")});
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.out, "Morvia started\n");
}

// A client may run in a job that ends its processes when it closes (a scheduled task's, Run As, a
// shell's): the hidden launcher it starts, and a program it starts itself, leave that job.
TEST_F(StartClient, WhatItStartsLeavesAJobThatEndsTheClientsProcesses) {
    if (platform::path_separator() == '/') GTEST_SKIP() << "the host has no jobs";
    // The sample program stands in for the hidden launcher: it never opens the port, so the client
    // also starts the program itself after the probes.
    platform::ProcessOptions in_job;
    in_job.program = QM_TEST_CHILD_EXE;
    // Inside the job the runner acts as the client, with a port that nobody serves, the path of
    // the launcher to start and the program's id.
    in_job.args = {"in-job", "breakaway", QM_LAUNCHER_RUNNER_EXE, "start-client", std::to_string(free_port()),
                   morvia.exe, "morvia"};
    auto run = platform::run_captured(in_job, std::nullopt, std::chrono::seconds(120));
    ASSERT_TRUE(run) << run.error().text();
    ASSERT_EQ(run->exit_code, 0) << run->stderr_bytes;
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.launches().size() == 2; }));
    const auto starts = morvia.launches();
    // Gives the closing job time to end the processes, so that finding them alive means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const auto& start : starts) {
        EXPECT_TRUE(test::process_is_alive(start["pid"].get<std::uint32_t>())) << start["args"];
        test::end_process(start["pid"].get<std::uint32_t>());
    }
    EXPECT_EQ(starts[0]["args"], nlohmann::json({"--tray"}));
    EXPECT_EQ(starts[1]["args"], nlohmann::json::array());
}

TEST_F(StartClient, AFailedDirectStartIsAnError) {
    // The id is wrong only in its capital letter. With no launcher to answer, the direct start
    // refuses it, and the client adds the prefix and the line end to that error.
    auto c = run_start({"launcher", "--start", "Morvia"}, {free_port(), morvia.dir.file("no-launcher.exe")});
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "error: unknown program \"Morvia\"\n");
}

}  // namespace
}  // namespace quillmarsh
