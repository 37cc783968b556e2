/*
 * Runs the real control server inside the test process and talks to it over loopback, checking the
 * reply text as well as the effect on the window and on the installed test program. The fixture
 * sends through send_control_request, so a missing reply (nullopt) and an empty reply ("") stay
 * distinct. Other tests use raw connections, shell clients or the start client to control timing
 * and the peer's user. The last group turns the roles round: it sets up listeners of its own and
 * checks when the client accepts a reply. The server outlives each test, so a test must leave no
 * program running for the next one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "install/running_programs.hpp"
#include "main/client_runs.hpp"
#include "main/constants.hpp"
#include "main/control.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "platform/windows.hpp"
#include "support/program_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test::InstalledMorvia;

// One control server for this test program, on a free port.
std::uint16_t server_port() {
    // Initialised once, on the first call, so later calls return the same port without starting a
    // second server. A failed listen is remembered as 0, which SetUp turns into a failure.
    static const std::uint16_t port = [] {
        auto listener = platform::listen_loopback(0);
        if (!listener) return std::uint16_t{0};
        std::uint16_t p = (*listener)->port();
        std::thread(run_control_server, std::move(*listener)).detach();
        return p;
    }();
    return port;
}

// A port on which nothing listens.
std::uint16_t free_port() {
    // The listener closes on return, which is what leaves the port unused. The system may hand the
    // number out again later, so use it at once.
    auto listener = platform::listen_loopback(0);
    return listener ? (*listener)->port() : std::uint16_t{0};
}

// Gives each test its own program installation and window against the shared server. The window
// may be null where none can be made, so tests that depend on it must check first.
class ControlServer : public ::testing::Test {
protected:
    // The window is created hidden, so that a later change to visible can be put down to a
    // request. The server is given only its listener, not this window.
    void SetUp() override {
        ASSERT_NE(server_port(), 0);
        window = platform::create_own_window(std::string(WINDOW_TITLE), false);
    }
    void TearDown() override {
        // Quitting is not instant. Waiting here keeps a dying program out of the next test's
        // "status" reply and process counts.
        force_quit_program("morvia");
        EXPECT_TRUE(InstalledMorvia::wait_until([] { return running_program_pids("morvia").empty(); }));
    }
    // Comparing the result with "" passes only for a reply that arrived and was empty; nullopt is
    // not equal to it.
    std::optional<std::string> request(std::string_view text) { return send_control_request(text, server_port()); }
    bool window_shown() const { return window && platform::window_is_visible(window->id()); }

    InstalledMorvia morvia;
    std::unique_ptr<platform::OwnWindow> window;
};

TEST_F(ControlServer, StatusListsRunningPrograms) {
    EXPECT_EQ(request("status"), "");
    ASSERT_TRUE(start_program("morvia", {}, Settings{}));
    EXPECT_EQ(request("status"), "morvia");
    // White space is trimmed at both ends, so a tab before and a newline after still give the
    // plain command.
    EXPECT_EQ(request("\tstatus\n"), "morvia");
    force_quit_program("morvia");
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return request("status") == ""; }));
}

TEST_F(ControlServer, ShowIsTrimmedAndComparedExactly) {
    if (!window) GTEST_SKIP() << "no window can be made here";
    // Three near misses: wrong case, a trailing word and a longer word. They go first, while the
    // window is still hidden, so that any of them taking effect would show.
    EXPECT_EQ(request("Show"), "");
    EXPECT_EQ(request("show x"), "");
    EXPECT_EQ(request("showing"), "");
    EXPECT_FALSE(window_shown());

    EXPECT_EQ(request("  show \r\n"), "ok");
    // The reply may arrive before the window system has shown the window, hence the polling
    // instead of a single check.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return window_shown(); }, 5s));
}

TEST_F(ControlServer, ShowRestoresAMinimisedWindow) {
    if (!window) GTEST_SKIP() << "no window can be made here";
    platform::show_window(window->id());
    platform::minimise_window(window->id());
    // The minimised state has to be reached before "show" is sent; otherwise the final check could
    // pass on a window that had not been minimised yet.
    EXPECT_TRUE(InstalledMorvia::wait_until([&] { return platform::window_is_minimised(window->id()); }, 5s));
    EXPECT_EQ(request("show"), "ok");
    EXPECT_TRUE(InstalledMorvia::wait_until(
        [&] { return window_shown() && !platform::window_is_minimised(window->id()); }, 5s));
}

TEST_F(ControlServer, UnknownRequestsGetTheEmptyReply) {
    // "start" alone is unknown because no text follows it, whereas "start {}" gets an error reply.
    // "START {}" fails on case and "statuses" on being longer than the command.
    for (const char* text : {"", "   ", "hello", "start", "START {}", "quit now", "statuses"}) {
        EXPECT_EQ(request(text), "") << text;
    }
}

TEST_F(ControlServer, StartWithoutAnIdShowsTheLauncher) {
    // An object without "app" is handled as the empty id, which the reply quotes as "".
    EXPECT_EQ(request("start {}"), "error: unknown program \"\"");
    if (window) {
        // The failed start also brings up the window, besides sending the error.
        EXPECT_TRUE(InstalledMorvia::wait_until([&] { return window_shown(); }, 5s));
    }
}

// Valid JSON of the wrong shape is no parse error: an array, a bare string and a numeric "app" all
// end as the empty id, with the same reply as "start {}".
TEST_F(ControlServer, StartOfAJsonThatIsNoObject) {
    EXPECT_EQ(request("start []"), "error: unknown program \"\"");
    EXPECT_EQ(request("start \"morvia\""), "error: unknown program \"\"");
    EXPECT_EQ(request("start {\"app\":7,\"args\":\"a\"}"), "error: unknown program \"\"");
}

TEST_F(ControlServer, StartOfATextThatIsNotJson) {
    // A bare word, text after a complete object, and an object cut short. The second one names a
    // real program, so the empty start list at the end shows that nothing starts before the whole
    // text has parsed.
    for (const char* text : {"start nope", "start {\"app\":\"morvia\"} x", "start {"}) {
        auto reply = request(text);
        ASSERT_TRUE(reply) << text;
        EXPECT_EQ(reply->rfind("error: ", 0), 0u) << *reply;
        // "error: " is 7 characters long, so a greater length means that a message follows it.
        EXPECT_GT(reply->size(), 7u) << *reply;
        // Sets the parser's error apart from a failed lookup, which would say "unknown program".
        EXPECT_EQ(reply->find("unknown program"), std::string::npos) << *reply;
    }
    EXPECT_TRUE(morvia.starts().empty());
}

TEST_F(ControlServer, StartPassesTheStringArguments) {
    // Non-string arguments are dropped, not converted: 1, null and the nested array vanish, and
    // "a" and "b c" keep their order. The unknown member "extra" is ignored.
    EXPECT_EQ(request("start {\"app\":\"morvia\",\"args\":[\"a\",1,\"b c\",null,[\"x\"]],\"extra\":true}"),
              "ok: Morvia started");
    // The reply can come before the program has recorded its start, so the record is polled before
    // it is read.
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    EXPECT_EQ(morvia.starts()[0]["args"], nlohmann::json({"a", "b c"}));
    EXPECT_EQ(running_program_pids("morvia").size(), 1u);
}

TEST_F(ControlServer, ASilentClientIsAnsweredWithTheEmptyReply) {
    auto connection = platform::connect_loopback(server_port(), 1s);
    ASSERT_TRUE(connection);
    // Taken after connecting, so the server's own clock may already be running. The measured wait
    // can therefore be a little under 1.5 s. The 10 s receive timeout is far longer than that, so
    // the server ends the wait, not this client.
    auto connected = std::chrono::steady_clock::now();
    (void)(*connection)->set_receive_timeout(10s);
    char buffer[16];
    auto n = (*connection)->receive(buffer);
    auto waited = std::chrono::steady_clock::now() - connected;
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 0u);  // closed without a reply
    // The server gives up after 1.5 s of silence, before its 2-second cap on a whole request.
    // The bounds are wide: this is a rule of the protocol, not a speed figure.
    EXPECT_GE(waited, 1400ms);
    // Staying below 2 s shows that the silence limit ended the wait and not the cap on the whole
    // request.
    EXPECT_LT(waited, 1900ms);
}

TEST_F(ControlServer, ARequestOfAtMost64KiB) {
    // 4 bytes of "show" plus the maximum less 4 spaces is exactly the limit, and trimming leaves
    // "show".
    std::string largest = "show" + std::string(CONTROL_REQUEST_MAX_BYTES - 4, ' ');
    EXPECT_EQ(request(largest), "ok");
    if (window) platform::hide_window(window->id());

    // The text around the argument takes 31 bytes before it and 3 after, so the request is 34
    // bytes over the limit.
    std::string too_large = "start {\"app\":\"morvia\",\"args\":[\"" +
                            std::string(CONTROL_REQUEST_MAX_BYTES, 'a') + "\"]}";
    // No reply and an empty one are both accepted: closing a connection with unread data can reach
    // the client as a broken connection.
    EXPECT_EQ(request(too_large).value_or(""), "");
    EXPECT_TRUE(morvia.starts().empty());
    EXPECT_TRUE(running_program_pids("morvia").empty());
}

TEST_F(ControlServer, RepliesStayUtf8WhenTheReaderQuotesCutBytes) {
    // The reader stops inside the two bytes of "ä" and quotes what it has read.
    for (const char* text : {"start \xC3\xA4", "start [\xE2\x82\xAC", "start {\"app\":\"\xF0\x9F\x98\x80"}) {
        auto reply = request(text);
        // The client returns nullopt for a reply that is not valid UTF-8, so having a reply at all
        // is the main check here. The inputs break off after characters of two, three and four
        // bytes.
        ASSERT_TRUE(reply) << text;
        EXPECT_TRUE(reply->starts_with("error: ")) << *reply;
    }
    EXPECT_TRUE(morvia.starts().empty());
}

// Sends one byte a second on its own connection until the server hangs up.
class SlowSender {
public:
    // A failed connection leaves connection_ null and starts no thread, so tests must check
    // connected() before relying on the sender.
    explicit SlowSender(std::uint16_t port) {
        auto connected = platform::connect_loopback(port, 1s);
        if (!connected) return;
        connection_ = std::move(*connected);
        thread_ = std::thread([this] {
            // One second between bytes stays under the 1.5 s silence limit, so only the 2 s cap
            // can stop this sender. Eight rounds bound the thread's life if the server never hangs
            // up.
            for (int i = 0; i < 8; ++i) {
                // Sending fails some time after the server has closed the connection, which ends
                // the thread early.
                if (!connection_->send_all("s")) return;
                std::this_thread::sleep_for(1s);
            }
        });
    }
    ~SlowSender() {
        // The thread uses connection_ through this, and destroying a joinable std::thread ends the
        // program, so the join must come first.
        if (thread_.joinable()) thread_.join();
    }
    bool connected() const { return connection_ != nullptr; }

private:
    std::unique_ptr<platform::TcpStream> connection_;
    std::thread thread_;
};

TEST_F(ControlServer, SlowSendersBeforeAStartDoNotMakeItStartTwice) {
    // Both senders are connected before the client runs. At up to 2 s each they can hold up the
    // start request for about 4 s, and the client must wait that long instead of starting the
    // program itself.
    SlowSender first(server_port()), second(server_port());
    ASSERT_TRUE(first.connected() && second.connected());
    std::string out, err;
    ClientOutput output{[&](std::string_view s) { out += s; }, [&](std::string_view s) { err += s; }};
    // The second option is the launcher to run when nothing listens on the port. The server is up
    // here, so its value plays no part.
    EXPECT_EQ(run_start_client({"launcher", "--start", "morvia"}, output, {server_port(), std::string("unused")}), 0);
    EXPECT_EQ(out, "ok: Morvia started\n");  // the launcher's reply, not a direct start
    EXPECT_EQ(err, "");
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    // Whatever the server still had queued has been served by now.
    EXPECT_EQ(request("status"), "morvia");
    // Counted only after the status round trip: a second start request left in the queue would
    // have been served by then and would raise the count to 2.
    EXPECT_EQ(morvia.starts().size(), 1u);
    EXPECT_EQ(running_program_pids("morvia").size(), 1u);
}

// Runs a shell client that sends `text` over the control port as `user` ("" for ourselves).
std::optional<std::string> shell_client(const std::string& text, bool as_other_user) {
    // Returns nullopt when a tool is missing or the client fails, so that this is not mistaken for
    // the server's empty reply.
    auto bash = platform::find_system_program("bash");
    auto setpriv = platform::find_system_program("setpriv");
    if (!bash || !setpriv) return std::nullopt;
    platform::ProcessOptions options;
    // Bash opens the connection itself through /dev/tcp, as descriptor 3. The sending side stays
    // open while cat reads, so the server has to answer without seeing an end of the stream. The
    // text travels as $1, which keeps the quotes in its JSON away from the shell's parsing.
    std::string script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(server_port()) +
                         " && printf %s \"$1\" >&3 && cat <&3";
    if (as_other_user) {
        options.program = *setpriv;
        // Changes user and group to 65534 and drops the extra groups before bash starts. "client"
        // fills $0, which makes the text $1.
        options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", *bash, "-c", script, "client", text};
    } else {
        options.program = *bash;
        options.args = {"-c", script, "client", text};
    }
    auto run = platform::run_captured(options, {}, 20s);
    if (!run || run->exit_code != 0) return std::nullopt;
    return run->stdout_bytes;
}

bool running_as_root() {
    auto id = platform::find_system_program("id");
    if (!id) return false;
    platform::ProcessOptions options;
    options.program = *id;
    options.args = {"-u"};
    auto run = platform::run_captured(options, {});
    // The captured output includes the newline that id prints, so the comparison needs it too.
    return run && run->stdout_bytes == "0\n";
}

TEST_F(ControlServer, PeersOfAnotherUserAreRefused) {
    if (!platform::find_system_program("setpriv") || !running_as_root()) {
        GTEST_SKIP() << "needs root and setpriv to run a client as another user";
    }
    // Runs the shell client as ourselves first: this proves that the tools and the connection
    // work, so a later "" for the other user means refusal.
    ASSERT_EQ(shell_client("status", false), "");
    ASSERT_TRUE(start_program("morvia", {}, Settings{}));
    EXPECT_EQ(shell_client("status", false), "morvia");
    // The same request just returned "morvia" for our own user, so only the change of user can
    // explain the empty reply.
    EXPECT_EQ(shell_client("status", true), "");
    EXPECT_EQ(shell_client("show", true), "");
    EXPECT_FALSE(window_shown());
    EXPECT_EQ(shell_client("start {\"app\":\"morvia\"}", true), "");
    // Still the one start made above; the other user's request added none.
    EXPECT_EQ(morvia.starts().size(), 1u);
    // Refusing peers must not stop the server from serving its own user afterwards.
    EXPECT_EQ(shell_client("show", false), "ok");
}

TEST_F(ControlServer, SlowSendersOfAnotherUserAreNotRead) {
    if (!platform::find_system_program("setpriv") || !running_as_root()) {
        GTEST_SKIP() << "needs root and setpriv to run a client as another user";
    }
    // So many that reading each for the time limit would outlast the client's reply wait.
    std::string script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(server_port()) +
                         " || exit 1; echo connected; for i in 1 2 3 4 5 6 7 8; do printf s >&3 || exit 0; sleep 1; done";
    std::vector<std::unique_ptr<platform::Process>> senders;
    // With the 2 s cap, reading all four in turn would take about 8 s before the start request got
    // its turn.
    for (int i = 0; i < 4; ++i) {
        platform::ProcessOptions options;
        options.program = *platform::find_system_program("setpriv");
        options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", *platform::find_system_program("bash"),
                        "-c", script};
        options.stdout_mode = platform::Stream::Pipe;
        auto sender = platform::spawn_process(options);
        ASSERT_TRUE(sender);
        // Connected before the next one, and all before the start.
        auto out = (*sender)->take_stdout();
        char buffer[16];
        auto n = out->read(buffer);
        // The script prints "connected" only once its connection is open, so a successful read
        // proves that this sender is ahead of the start request. A failed connection exits without
        // output and gives 0 bytes.
        ASSERT_TRUE(n && *n > 0);
        senders.push_back(std::move(*sender));
    }
    std::string out, err;
    ClientOutput output{[&](std::string_view s) { out += s; }, [&](std::string_view s) { err += s; }};
    EXPECT_EQ(run_start_client({"launcher", "--start", "morvia"}, output, {server_port(), std::string("unused")}), 0);
    EXPECT_EQ(out, "ok: Morvia started\n");
    ASSERT_TRUE(InstalledMorvia::wait_until([&] { return morvia.starts().size() == 1; }));
    EXPECT_EQ(request("status"), "morvia");
    EXPECT_EQ(morvia.starts().size(), 1u);
    // Each script ends at its first failed write or after eight rounds, so these waits are
    // bounded.
    for (auto& sender : senders) sender->wait();
}

TEST(ControlClient, NothingListening) {
    // A refused connection gives nullopt, not the empty string that a server may send.
    EXPECT_EQ(send_control_request("status", free_port()), std::nullopt);
}

TEST(ControlClient, AServerThatNeverAnswers) {
    auto listener = platform::listen_loopback(0);  // connections wait in the backlog, unanswered
    ASSERT_TRUE(listener);
    // The system completes the connection without an accept, so connecting succeeds and it is the
    // wait for a reply that runs out.
    EXPECT_EQ(send_control_request("status", (*listener)->port()), std::nullopt);
}

// A listener that answers "ok" to whatever comes, run as `user` (as ourselves when empty); then
// prints how many request bytes it received.
struct ForeignListener {
    std::unique_ptr<platform::Process> process;
    std::unique_ptr<platform::Pipe> out;
    // Stays 0 when the script could not be started or printed no port.
    std::uint16_t port = 0;

    explicit ForeignListener(bool as_other_user) {
        // The port goes out first, then the byte count, one line each. The script answers only
        // after the client has ended its sending side, so a client that kept it open would run
        // into the 5 s timeout and get no "ok".
        const char* script =
            "import socket\n"
            "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
            "print(s.getsockname()[1], flush=True)\n"
            "s.settimeout(20); c, _ = s.accept(); c.settimeout(5); got = b''\n"
            "while True:\n"
            "    d = c.recv(4096)\n"
            "    if not d: break\n"
            "    got += d\n"
            "try: c.sendall(b'ok')\n"
            "except OSError: pass\n"
            "c.close(); print(len(got), flush=True)\n";
        platform::ProcessOptions options;
        options.stdout_mode = platform::Stream::Pipe;
        if (as_other_user) {
            options.program = "/usr/bin/setpriv";
            options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", script};
        } else {
            options.program = "/usr/bin/python3";
            options.args = {"-c", script};
        }
        auto spawned = platform::spawn_process(options);
        if (!spawned) return;
        process = std::move(*spawned);
        out = process->take_stdout();
        std::string line = read_line();
        port = line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line));
    }
    // Reads one byte at a time so that nothing past the newline is consumed: the constructor takes
    // the port line and the test later takes the count. At the end of the stream, or without a
    // pipe, it returns what it has, possibly "".
    std::string read_line() {
        std::string line;
        char c;
        while (out) {
            auto n = out->read({&c, 1});
            if (!n || *n == 0 || c == '\n') break;
            line += c;
        }
        return line;
    }
    ~ForeignListener() {
        // A test that stops early can leave the script waiting in accept for up to 20 s, so it is
        // terminated before the wait.
        if (process && !process->try_wait()) process->terminate(1);
        if (process) process->wait();
    }
};

TEST(ControlClient, AListenerOfAnotherUserCountsAsNoReplyAndGetsNoRequest) {
    // The checks run left to right, so the id program is launched only where the tools exist and
    // the platform is not Windows.
    if (platform::path_separator() == '\\' || !platform::is_regular_file("/usr/bin/setpriv") ||
        !platform::is_regular_file("/usr/bin/python3") || !running_as_root()) {
        GTEST_SKIP() << "needs root, setpriv and python3 to listen as another user";
    }
    // Our own user goes first as the control: script and request are identical, so a different
    // outcome comes from the listener's user alone.
    for (bool other : {false, true}) {
        SCOPED_TRACE(other ? "another user" : "ourselves");
        ForeignListener listener(other);
        ASSERT_NE(listener.port, 0);
        auto reply = send_control_request("start {\"app\":\"morvia\",\"args\":[\"secret\"]}", listener.port);
        // Blocks until the script has closed its connection and printed the count, so the number
        // is final.
        std::string received = listener.read_line();
        if (other) {
            EXPECT_EQ(reply, std::nullopt);
            // Dropping the reply is not enough: the client must find out who listens before it
            // sends the first byte, as the arguments may be private.
            EXPECT_EQ(received, "0");
        } else {
            EXPECT_EQ(reply, "ok");
            EXPECT_NE(received, "0");
        }
    }
}

TEST(ControlClient, ARepliesThatIsNotUtf8) {
    auto listener = platform::listen_loopback(0);
    ASSERT_TRUE(listener);
    // Answers without reading the request. The connection closes when the lambda ends, which marks
    // the end of the reply.
    std::thread server([&] {
        auto connection = (*listener)->accept();
        if (!connection) return;
        (void)(*connection)->send_all("ok\xFF");
    });
    // The byte 0xFF cannot occur in UTF-8. The whole reply is rejected; the valid "ok" before it
    // is not kept.
    EXPECT_EQ(send_control_request("status", (*listener)->port()), std::nullopt);
    server.join();
}

TEST(ControlArgs, OnlyStrings) {
    // The empty string is a string and stays, while numbers, booleans, objects and null are
    // dropped without leaving a gap.
    EXPECT_EQ(collect_start_args(nlohmann::json::parse(R"(["a", 1, "b", false, {"c": "d"}, "", null])")),
              (std::vector<std::string>{"a", "b", ""}));
    EXPECT_TRUE(collect_start_args(nlohmann::json::array()).empty());
}

}  // namespace
}  // namespace quillmarsh
