// The window benchmark: the launcher against a bare GLFW + ImGui window built the same way, in one
// run, on an X display (Xvfb). Measures the time from start to the first frame on screen (median
// of N starts), the idle CPU of the shown and of the hidden window, and (host only) the CPU of the
// checking screen with its spinner. CPU is that of the started process tree (wine's own server
// is not in it).
//
//   window_bench --bare EXE --launcher EXE [--runner PROGRAM] [--port N] [--seconds S] [--runs R]
//
// --runner runs each program through another one (scripts/wine-run). --port is the port of the
// account service the launcher was built for: the spinner measurement answers nothing there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <dirent.h>
#include <signal.h>

#include "../tools/x11-window/find_window.hpp"
#include "platform/fs.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "server/session.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string bare, launcher, runner;
    std::uint16_t port = 47911;
    int seconds = 30;
    int runs = 5;
};

std::map<int, int> parents() {
    std::map<int, int> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid;
        rest >> state >> ppid;
        out[pid] = ppid;
    }
    closedir(proc);
    return out;
}

std::vector<int> tree(int root) {
    auto all = parents();
    std::vector<int> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (auto [pid, ppid] : all) {
            if (ppid == out[i]) out.push_back(pid);
        }
    }
    return out;
}

double cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    if (fields.size() < 13) return 0;
    double ticks = std::stod(fields[11]) + std::stod(fields[12]);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double tree_cpu(int root) {
    double sum = 0;
    for (int pid : tree(root)) sum += cpu_seconds(pid);
    return sum;
}

void kill_tree(int root) {
    auto pids = tree(root);
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) ::kill(*it, SIGKILL);
}

// True once the window shows the dark background near its lower middle.
bool first_frame_shown(Display* display, const std::string& title) {
    Window window = x11::find_window(display, DefaultRootWindow(display), title);
    if (!window) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.width < 100 || a.height < 100) return false;
    XImage* image = XGetImage(display, window, a.width / 2, a.height - 30, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return ((pixel >> 16) & 0xff) == 27 && ((pixel >> 8) & 0xff) == 29 && (pixel & 0xff) == 33;
}

struct Started {
    std::unique_ptr<quillmarsh::platform::Process> process;
    Clock::time_point at;
};

Started start(const Options& o, const std::string& exe, const std::vector<std::string>& args) {
    quillmarsh::platform::ProcessOptions p;
    p.program = o.runner.empty() ? exe : o.runner;
    if (!o.runner.empty()) p.args.push_back(exe);
    p.args.insert(p.args.end(), args.begin(), args.end());
    auto at = Clock::now();
    auto process = quillmarsh::platform::spawn_process(p);
    if (!process) {
        std::fprintf(stderr, "window_bench: cannot start %s\n", exe.c_str());
        std::exit(1);
    }
    return {std::move(*process), at};
}

void stop(Started& s) {
    kill_tree(static_cast<int>(s.process->pid()));
    s.process->wait_for(10s);
    std::this_thread::sleep_for(500ms);
}

std::optional<double> first_frame_ms(const Options& o, Display* display, const std::string& exe,
                                     const std::string& title) {
    Started s = start(o, exe, {});
    std::optional<double> ms;
    auto until = s.at + 60s;
    while (Clock::now() < until) {
        if (first_frame_shown(display, title)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - s.at).count();
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    stop(s);
    return ms;
}

double idle_percent(const Options& o, Display* display, const std::string& exe, const std::string& title,
                    std::vector<std::string> args, int seconds) {
    Started s = start(o, exe, args);
    int pid = static_cast<int>(s.process->pid());
    auto until = Clock::now() + 60s;
    if (args.empty()) {
        while (!first_frame_shown(display, title) && Clock::now() < until) std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(5s);  // start-up work and the first answers are not idle
    double before = tree_cpu(pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = tree_cpu(pid) - before;
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    stop(s);
    return 100.0 * used / wall;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report_first_frames(const Options& o, Display* display, const char* name, const std::string& exe,
                         const std::string& title) {
    std::vector<double> runs;
    for (int i = 0; i < o.runs; ++i) {
        if (auto ms = first_frame_ms(o, display, exe, title)) runs.push_back(*ms);
    }
    std::printf("%-9s first frame: median %.0f ms of %zu starts (", name, median(runs), runs.size());
    for (double r : runs) std::printf(" %.0f", r);
    std::printf(" )\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--bare") o.bare = value;
        else if (key == "--launcher") o.launcher = value;
        else if (key == "--runner") o.runner = value;
        else if (key == "--port") o.port = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        else if (key == "--seconds") o.seconds = std::atoi(value.c_str());
        else if (key == "--runs") o.runs = std::atoi(value.c_str());
    }
    if (o.bare.empty() || o.launcher.empty()) {
        std::fprintf(stderr, "usage: window_bench --bare EXE --launcher EXE [--runner PROGRAM] [--port N]\n");
        return 2;
    }
    XSetErrorHandler(x11::ignore_errors);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_bench: no display\n");
        return 1;
    }
    // The host launcher keeps its files in a folder of its own.
    char folder[] = "/tmp/window-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string home = folder;
    setenv("APPDATA", (home + "/roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (home + "/local").c_str(), 1);
    setenv("USERPROFILE", (home + "/profile").c_str(), 1);
    setenv("QUILLMARSH_PROTECT_KEY_FILE", (home + "/protect.key").c_str(), 1);

    const std::string bare_title = "Bare Window", launcher_title = "Quillmarsh Launcher";
    auto store_session = [](std::uint64_t last_online) {
        quillmarsh::SESSION.replace(quillmarsh::Session{"refresh", "", {}, last_online});
        quillmarsh::save_session();
        quillmarsh::SESSION.replace(std::nullopt);
    };
    auto idle = [&](const char* name, const std::string& exe, const std::string& title,
                    std::vector<std::string> args, const char* what) {
        std::printf("%-9s %s: %.2f %% of a core over %d s\n", name, what,
                    idle_percent(o, display, exe, title, std::move(args), o.seconds), o.seconds);
    };
    report_first_frames(o, display, "bare", o.bare, bare_title);
    report_first_frames(o, display, "launcher", o.launcher, launcher_title);
    idle("bare", o.bare, bare_title, {}, "idle shown, 800 ms timer");
    idle("bare", o.bare, bare_title, {"--timer", "200"}, "idle shown, 200 ms timer");
    idle("launcher", o.launcher, launcher_title, {}, "idle shown, signed-out page (200 ms timer)");
    idle("bare", o.bare, bare_title, {"--hidden"}, "idle hidden");
    idle("launcher", o.launcher, launcher_title, {"--tray"}, "idle hidden");
    if (o.runner.empty()) {
        // The main screen (800 ms timer): a stored sign-in checked against a port where nothing
        // listens keeps the user signed in offline.
        store_session(static_cast<std::uint64_t>(std::time(nullptr)));
        idle("launcher", o.launcher, launcher_title, {}, "idle shown, main screen offline (800 ms timer)");
        // The checking screen with its spinner: a stored sign-in whose check never answers.
        auto bound = quillmarsh::platform::listen_loopback(o.port);
        if (bound) {
            std::shared_ptr<quillmarsh::platform::TcpListener> silent = std::move(*bound);
            std::thread([silent] {
                std::vector<std::unique_ptr<quillmarsh::platform::TcpStream>> held;
                for (;;) {
                    auto c = silent->accept();
                    if (c) held.push_back(std::move(*c));
                }
            }).detach();
            store_session(1);
            int seconds = std::min(o.seconds, 12);
            std::printf("launcher  checking screen with spinner: %.2f %% of a core over %d s\n",
                        idle_percent(o, display, o.launcher, launcher_title, {}, seconds), seconds);
        }
    }
    std::string cleanup = "rm -rf " + home;
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "window_bench: %s is left\n", folder);
    XCloseDisplay(display);
    return 0;
}
