#include "platform/process.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/posix/os_error.hpp"

extern char** environ;

namespace quillmarsh::platform {

namespace {

// Owns one end of a pipe; fd_ is -1 once closed, so closing twice is harmless.
class FdPipe final : public Pipe {
public:
    explicit FdPipe(int fd) : fd_(fd) {}
    ~FdPipe() override { close(); }
    // A result of 0 for a non-empty buffer is end of file: every copy of the write end has been
    // closed.
    IoResult<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return unexpected(os_error(errno));
        }
    }
    // Repeats after partial writes until all bytes are taken. On an error some of them may already
    // be in the pipe.
    IoResult<void> write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return unexpected(os_error(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }
    // For the child's standard input this is what lets the child see end of file.
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Exit code 3 stays 3, while death by a signal is 128 plus its number as in shells, so SIGKILL (9)
// gives 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Owns the pipe ends that haven't been taken. Destroying it closes those but neither kills the
// child nor waits for it.
class PosixProcess final : public Process {
public:
    PosixProcess(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
    ~PosixProcess() override {
        for (int fd : {in_, out_, err_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }
    std::optional<int> try_wait() override {
        // Once the child is reaped its pid may be given to another process, so the stored code is
        // used and waitpid isn't called again.
        if (code_) return code_;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) code_ = decode_status(status);
        // A child we can no longer wait for (reaped elsewhere) has ended for us.
        if (r < 0) failed(errno);
        return code_;
    }
    // Polls with try_wait, pausing 1, 2, 4, 8, 16 and then 32 ms each time, with the last pause
    // cut to the time left. A timeout of zero still checks once.
    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (auto code = try_wait()) return code;
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            if (pause < std::chrono::milliseconds(20)) pause *= 2;
        }
    }
    // Blocks until the child ends. If waiting itself fails the result is -1 and wait_error() holds
    // the reason.
    int wait() override {
        if (code_) return *code_;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            code_ = decode_status(status);
        } else {
            failed(errno);
        }
        return *code_;
    }
    std::optional<IoError> wait_error() const override { return wait_error_; }
    // The argument is ignored: the child gets SIGKILL, which it can't catch. Asking try_wait first
    // avoids signalling a pid that is no longer ours and gives false for a child that has ended.
    bool terminate(int) override {
        if (try_wait()) return false;
        return ::kill(pid_, SIGKILL) == 0;
    }
    std::unique_ptr<Pipe> take_stdin() override { return take(in_); }
    std::unique_ptr<Pipe> take_stdout() override { return take(out_); }
    std::unique_ptr<Pipe> take_stderr() override { return take(err_); }

private:
    // Storing a code here ends further waiting; wait_error_ marks that the -1 didn't come from the
    // child.
    void failed(int error) {
        code_ = -1;
        wait_error_ = os_error(error);
    }
    // Hands the descriptor over to the new pipe and clears our copy, so it has one owner. A second
    // call, or a stream that isn't piped, gives null.
    static std::unique_ptr<Pipe> take(int& fd) {
        if (fd < 0) return nullptr;
        auto pipe = std::make_unique<FdPipe>(fd);
        fd = -1;
        return pipe;
    }
    pid_t pid_;
    int in_, out_, err_;
    std::optional<int> code_;
    std::optional<IoError> wait_error_;
};

// Closes every descriptor it holds when it goes, unless released.
struct Fds {
    std::vector<int> fds;
    ~Fds() {
        for (int fd : fds) ::close(fd);
    }
    int add(int fd) {
        fds.push_back(fd);
        return fd;
    }
    void release(int fd) { std::erase(fds, fd); }
};

// A relative program path names a file in our working folder, not in the child's, which is
// changed before the program is run.
std::string program_from_here(const std::string& program) {
    // In the folder /work, tools/run becomes /work/tools/run. A bare name is treated the same way
    // and isn't looked up in PATH.
    if (program.empty() || program.front() == '/') return program;
    std::string here(4096, '\0');
    // ERANGE means the buffer is too short, so it is doubled; on other errors the path is left as
    // given.
    while (!::getcwd(here.data(), here.size())) {
        if (errno != ERANGE) return program;
        here.resize(here.size() * 2);
    }
    here.resize(std::strlen(here.c_str()));
    if (!here.ends_with('/')) here += '/';
    return here + program;
}

// What a forked child does before it runs the program: only system calls, as after a fork in a
// threaded process nothing else is safe.
struct ChildSetup {
    int stdio[3] = {-1, -1, -1};  // the child's ends; -1: the null device
    bool inherit[3] = {false, false, false};
    const char* working_dir = nullptr;
    bool new_session = false;
    pid_t parent = 0;
    int report = -1;  // an error number goes here when the program cannot be run
};

[[noreturn]] void child_fails(const ChildSetup& setup) {
    int error = errno;
    while (::write(setup.report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void run_child(const ChildSetup& setup, const char* program, char* const* argv, char* const* envp) {
    // SIGKILL when the thread that forked us ends; that thread lives as long as the launcher. A
    // launcher that died before this line is caught by the parent's id changing.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fails(setup);
    if (::getppid() != setup.parent) ::_exit(127);
    for (int i = 0; i < 3; ++i) {
        if (setup.inherit[i]) continue;
        int fd = setup.stdio[i];
        bool opened = fd < 0;
        if (opened) {
            fd = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (fd < 0) child_fails(setup);
        }
        if (fd == i ? ::fcntl(i, F_SETFD, 0) != 0 : ::dup2(fd, i) < 0) child_fails(setup);
        if (opened && fd != i) ::close(fd);
    }
    if (setup.working_dir && ::chdir(setup.working_dir) != 0) child_fails(setup);
    if (setup.new_session && ::setsid() < 0) child_fails(setup);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(program, argv, envp);
    child_fails(setup);
}

// Forks children that end with us. The parent-death signal comes when the forking thread ends,
// not the process, and a worker thread may end before the child it started: so one thread that
// is never left does all such forks.
class Forker {
public:
    static Forker& instance() {
        static Forker* forker = new Forker;  // never destroyed: its thread runs until we end
        return *forker;
    }
    template <class F>
    auto run(F task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto result = packaged.get_future();
        {
            std::lock_guard guard(lock_);
            tasks_.emplace_back([&packaged] { packaged(); });
        }
        ready_.notify_one();
        return result.get();
    }

private:
    Forker() {
        std::thread([this] {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock guard(lock_);
                    ready_.wait(guard, [&] { return !tasks_.empty(); });
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
                task();
            }
        }).detach();
    }
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

// Forks and runs the program; the error number when it could not be run.
Expected<pid_t, int> fork_child(ChildSetup setup, const char* program, char* const* argv, char* const* envp) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return unexpected(errno);
    setup.report = report[1];
    setup.parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) run_child(setup, program, argv, envp);
    int fork_error = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return unexpected(fork_error);
    }
    // The report pipe closes at the exec: nothing read means the program runs.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n <= 0) return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return unexpected(error);
}

// The same start through posix_spawn, for children that may outlive us.
Expected<pid_t, int> posix_spawn_child(const ChildSetup& setup, const char* program, char* const* argv,
                                       char* const* envp) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; ++i) {
        if (setup.inherit[i]) continue;
        if (setup.stdio[i] < 0) {
            posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, setup.stdio[i], i);
        }
    }
    if (setup.working_dir) posix_spawn_file_actions_addchdir_np(&actions, setup.working_dir);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (setup.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program, &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return unexpected(rc);
    return pid;
}

}  // namespace

IoResult<std::unique_ptr<Process>> spawn_process(const ProcessOptions& options) {
    // A child that closes its end must not kill us with SIGPIPE; writes report EPIPE instead.
    static const bool sigpipe_ignored = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipe_ignored;

    const std::string program = program_from_here(options.program);
    std::vector<std::string> argv_store;
    argv_store.push_back(program);
    argv_store.insert(argv_store.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.extra_env) env[name] = value;
    std::vector<std::string> env_store;
    for (const auto& [name, value] : env) env_store.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    Fds fds;
    int parent_ends[3] = {-1, -1, -1};
    ChildSetup setup;
    const Stream modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
    for (int i = 0; i < 3; ++i) {
        setup.inherit[i] = modes[i] == Stream::Inherit;
        if (modes[i] != Stream::Pipe) continue;
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return unexpected(os_error(errno));
        setup.stdio[i] = fds.add(i == 0 ? p[0] : p[1]);
        parent_ends[i] = fds.add(i == 0 ? p[1] : p[0]);
    }
    setup.working_dir = options.working_dir ? options.working_dir->c_str() : nullptr;
    setup.new_session = (options.creation_flags & DETACHED_PROCESS_FLAG) != 0;

    pid_t pid = -1;
    if (options.ends_with_us) {
        auto forked = Forker::instance().run(
            [&] { return fork_child(setup, program.c_str(), argv.data(), envp.data()); });
        if (!forked) return unexpected(os_error(forked.error()));
        pid = *forked;
    } else {
        auto spawned = posix_spawn_child(setup, program.c_str(), argv.data(), envp.data());
        if (!spawned) return unexpected(os_error(spawned.error()));
        pid = *spawned;
    }
    for (int fd : parent_ends) {
        if (fd >= 0) fds.release(fd);
    }
    return std::unique_ptr<Process>(
        std::make_unique<PosixProcess>(pid, parent_ends[0], parent_ends[1], parent_ends[2]));
}

// Returns the first match in PATH order, or nothing if PATH is unset.
std::optional<std::string> find_system_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // Relative entries (and the empty one) would mean the current folder.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = join_path(dir, name);
            struct stat st;
            // Folders can pass the X_OK test too, hence the check for a regular file.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        // Must come before the next step: npos + 1 wraps to 0, which would repeat the last entry
        // for ever.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace quillmarsh::platform
