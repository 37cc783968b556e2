// The window benchmark: the launcher against a bare GLFW + ImGui window built the same way, in one
// run, on an X display (Xvfb). Measures the time from start to the first frame on screen (median
// of N starts), the idle CPU of the shown and of the hidden window, and (host only) the CPU of the
// checking screen with its spinner. CPU is the scheduler's run time of the started process tree
// in nanoseconds; through a runner (wine) that of the program's own process only.
// Then the answer to input, from the X event sent to the changed pixels (median of N starts):
// a pointer moved onto a link (one frame), a click on a link that opens another screen, a click
// on a combo box that opens its popup and a click beside it that closes it; on the host also the
// "Account" menu of the main screen. With --load the answers are measured again while that many
// busy threads run beside the launcher.
//
//   window_bench --bare EXE --launcher EXE [--runner PROGRAM] [--port N] [--seconds S] [--runs R]
//                [--load THREADS] [--only first-frames|idle|answers]
//
// --runner runs each program through another one (scripts/wine-run). --port is the port of the
// account service the launcher was built for: the spinner measurement answers nothing there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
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
    int load = 0;
    std::string only;  // first-frames, idle or answers; empty: all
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

// Run time of a process's live threads in seconds, from the scheduler's nanosecond count (the
// clock ticks of /proc/<pid>/stat are 10 ms: a few of them over an idle half minute).
double cpu_seconds(int pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    double ns = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + e->d_name + "/schedstat");
        double run = 0;
        if (stat >> run) ns += run;
    }
    closedir(dir);
    return ns / 1e9;
}

std::string command_name(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The processes whose CPU counts: the whole tree of a program started directly; through a runner
// (wine) only the program's own process, as wine names it after the program's file (15 bytes at
// most), and not wine's helpers that the first program of a server happens to start.
std::vector<int> measured(const Options& o, int root, const std::string& exe) {
    auto pids = tree(root);
    if (o.runner.empty()) return pids;
    std::string name = exe.substr(exe.find_last_of("/\\") + 1).substr(0, 15);
    std::erase_if(pids, [&](int pid) { return command_name(pid) != name; });
    return pids;
}

double cpu_of(const std::vector<int>& pids) {
    double sum = 0;
    for (int pid : pids) sum += cpu_seconds(pid);
    return sum;
}

void kill_tree(int root) {
    auto pids = tree(root);
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) ::kill(*it, SIGKILL);
}

// True once the window shows the dark background near its lower right corner: dark on every
// screen (the main screen's language combo box covers the lower middle), and inside the frame
// that wine draws around the window.
bool first_frame_shown(Display* display, const std::string& title) {
    Window window = x11::find_window(display, DefaultRootWindow(display), title);
    if (!window) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.width < 100 || a.height < 100) return false;
    XImage* image = XGetImage(display, window, a.width - 30, a.height - 30, 1, 1, AllPlanes, ZPixmap);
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
    auto pids = measured(o, pid, exe);
    if (pids.empty()) std::fprintf(stderr, "window_bench: no process of %s to measure\n", exe.c_str());
    double before = cpu_of(pids);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = cpu_of(pids) - before;
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    stop(s);
    return 100.0 * used / wall;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The answer to input: points and areas of the launcher's window at its start size, 100 %.
struct Area {
    int x, y, width, height;
};

// Where the launcher's inner area starts in its X window: wine without a window manager draws
// its own frame around it.
int INNER_X = 0, INNER_Y = 0;

std::vector<unsigned long> pixels(Display* display, Window window, Area a) {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(display, window, INNER_X + a.x, INNER_Y + a.y, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(std::size_t(a.width) * std::size_t(a.height));
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) out.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return out;
}

// Milliseconds from `from` until the area's pixels differ from `before` (or, with `back`, equal
// it again); none after 3 s.
std::optional<double> until_pixels(Display* display, Window window, Area a, const std::vector<unsigned long>& before,
                                   Clock::time_point from, bool back = false) {
    while (Clock::now() < from + 3s) {
        auto now = pixels(display, window, a);
        if (!now.empty() && (now == before) == back) {
            return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        }
        std::this_thread::sleep_for(200us);
    }
    return std::nullopt;
}

Clock::time_point pointer_to(Display* display, Window window, int x, int y) {
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), INNER_X + x, INNER_Y + y, &root_x, &root_y,
                          &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XSync(display, False);
    return Clock::now();
}

// The left button, down or up; the time it was sent. A button clicks at the release; a popup
// closes at a press beside it.
Clock::time_point button(Display* display, bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
    return Clock::now();
}

struct Answers {
    std::map<std::string, std::vector<double>> ms;  // by what was measured
    int missed = 0;
    void add(const std::string& what, std::optional<double> v) {
        if (v) ms[what].push_back(*v);
        else ++missed;
    }
};

// Moves the pointer onto `target` (the change shows in `hovered`), clicks it and waits for the
// change in `changed`; with `close` also clicks there and waits until `changed` is as before.
void hover_and_click(Display* display, Window window, Answers& answers, const std::string& name, Area hovered,
                     int x, int y, Area changed, std::optional<std::pair<int, int>> close = std::nullopt) {
    auto before_hover = pixels(display, window, hovered);
    auto before = pixels(display, window, changed);
    answers.add("one frame (pointer onto a widget)",
                until_pixels(display, window, hovered, before_hover, pointer_to(display, window, x, y)));
    std::this_thread::sleep_for(150ms);
    button(display, true);
    std::this_thread::sleep_for(60ms);  // held as a hand would
    answers.add(name, until_pixels(display, window, changed, before, button(display, false)));
    std::this_thread::sleep_for(300ms);
    if (!close) return;
    pointer_to(display, window, close->first, close->second);
    std::this_thread::sleep_for(150ms);
    answers.add(name + ", closed by a press beside it",
                until_pixels(display, window, changed, before, button(display, true), true));
    button(display, false);
    std::this_thread::sleep_for(300ms);
}

Window launcher_window(Display* display, const std::string& title, Started& s) {
    auto until = s.at + 60s;
    while (!first_frame_shown(display, title) && Clock::now() < until) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(2s);  // the start-up work and the first worker answers
    Window window = x11::find_window(display, DefaultRootWindow(display), title);
    XWindowAttributes a;
    if (window && XGetWindowAttributes(display, window, &a)) {
        INNER_X = std::max(0, (a.width - 860) / 2);  // the inner area is 860 x 520, framed evenly but for a title bar
        INNER_Y = std::max(0, a.height - 520 - INNER_X);
    }
    return window;
}

// Starts the launcher, and once its window is up hands it to `measure`; `count` answers are
// missed when it never shows.
void with_launcher(const Options& o, Display* display, const std::string& exe, const std::string& title,
                   Answers& answers, int count, const std::function<void(Window)>& measure) {
    Started s = start(o, exe, {});
    if (Window window = launcher_window(display, title, s)) {
        XRaiseWindow(display, window);
        measure(window);
    } else {
        answers.missed += count;
    }
    stop(s);
}

// The signed-out page, then the registration screen (the same page on both targets).
void signed_out_answers(const Options& o, Display* display, const std::string& exe, const std::string& title,
                        Answers& answers) {
    with_launcher(o, display, exe, title, answers, 5, [&](Window window) {
        pointer_to(display, window, 760, 480);  // nothing there
        std::this_thread::sleep_for(300ms);
        // "Create an account" below the sign-in form; the heading changes with the screen.
        hover_and_click(display, window, answers, "click to another screen", {215, 386, 100, 22}, 263, 397,
                        {215, 150, 200, 28});
        // The country combo box of the registration form; its popup, as tall as its list, opens
        // upwards over the fields above it.
        pointer_to(display, window, 760, 480);
        std::this_thread::sleep_for(300ms);
        hover_and_click(display, window, answers, "click to an open popup (combo box)", {222, 292, 270, 16}, 360,
                        300, {222, 230, 270, 40}, std::pair{760, 480});
    });
}

// The main screen's "Account" menu (host: a stored sign-in kept offline).
void main_screen_answers(const Options& o, Display* display, const std::string& exe, const std::string& title,
                         Answers& answers) {
    with_launcher(o, display, exe, title, answers, 3, [&](Window window) {
        pointer_to(display, window, 600, 420);  // nothing there
        std::this_thread::sleep_for(300ms);
        hover_and_click(display, window, answers, "click to an open popup (\"Account\" menu)", {375, 30, 40, 16}, 395,
                        38, {375, 52, 200, 36}, std::pair{600, 420});
    });
}

void report_answers(const Answers& answers, const char* condition) {
    std::optional<double> frame;
    for (const auto& [what, values] : answers.ms) {
        std::printf("launcher  %s%s: median %.1f ms of %zu (", what.c_str(), condition, median(values), values.size());
        for (double v : values) std::printf(" %.1f", v);
        std::printf(" )\n");
        if (what.starts_with("one frame")) frame = median(values);
    }
    if (frame) std::printf("launcher  goal%s: a click shows within two frames + 20 ms = %.1f ms\n", condition, 2 * *frame + 20);
    if (answers.missed) std::printf("launcher  %d answers not seen within 3 s%s\n", answers.missed, condition);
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
        else if (key == "--load") o.load = std::atoi(value.c_str());
        else if (key == "--only") o.only = value;
    }
    if (o.bare.empty() || o.launcher.empty()) {
        std::fprintf(stderr,
                     "usage: window_bench --bare EXE --launcher EXE [--runner PROGRAM] [--port N] [--seconds S] "
                     "[--runs R] [--load THREADS] [--only first-frames|idle|answers]\n");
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
    if (o.only.empty() || o.only == "first-frames") {
        report_first_frames(o, display, "bare", o.bare, bare_title);
        report_first_frames(o, display, "launcher", o.launcher, launcher_title);
    }
    if (o.only.empty() || o.only == "idle") {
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
            // The silent service ends with this measurement: later starts that count on
            // nothing listening (the main screen offline) would wait on its check forever.
            auto bound = quillmarsh::platform::listen_loopback(o.port);
            if (bound) {
                std::atomic<bool> done{false};
                std::thread silent([&done, listener = std::move(*bound)] {
                    std::vector<std::unique_ptr<quillmarsh::platform::TcpStream>> held;
                    while (!done) {
                        auto c = listener->accept();
                        if (c) held.push_back(std::move(*c));
                    }
                });
                store_session(1);
                int seconds = std::min(o.seconds, 12);
                std::printf("launcher  checking screen with spinner: %.2f %% of a core over %d s\n",
                            idle_percent(o, display, o.launcher, launcher_title, {}, seconds), seconds);
                done = true;
                auto wake = quillmarsh::platform::connect_loopback(o.port, 2s);  // ends its accept
                silent.join();
            }
        }
    }
    // The answers to input, at rest and (with --load) beside busy threads.
    auto answers = [&](const char* condition) {
        Answers a;
        for (int i = 0; i < o.runs; ++i) {
            quillmarsh::clear_session();
            signed_out_answers(o, display, o.launcher, launcher_title, a);
            if (o.runner.empty()) {
                store_session(static_cast<std::uint64_t>(std::time(nullptr)));
                main_screen_answers(o, display, o.launcher, launcher_title, a);
            }
        }
        report_answers(a, condition);
    };
    if (o.only.empty() || o.only == "answers") answers("");
    if (o.load > 0 && (o.only.empty() || o.only == "answers")) {
        std::atomic<bool> busy{true};
        std::vector<std::jthread> threads;
        for (int i = 0; i < o.load; ++i) {
            threads.emplace_back([&busy] {
                volatile std::uint64_t n = 0;
                while (busy.load(std::memory_order_relaxed)) n = n + 1;
            });
        }
        std::string condition = " (" + std::to_string(o.load) + " busy threads)";
        answers(condition.c_str());
        busy = false;
    }
    std::string cleanup = "rm -rf " + home;
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "window_bench: %s is left\n", folder);
    XCloseDisplay(display);
    return 0;
}
