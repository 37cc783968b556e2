// morvia-app: a stand-in for Morvia.
//
//   --version                 prints "Morvia 1.4.2" (MORVIA_APP_VERSION_TEXT replaces the text;
//                             MORVIA_APP_VERSION_HANG=1 makes it never end)
//   --remove-blender-addon    prints a line and ends (MORVIA_APP_REMOVE_MODE=hang never ends,
//                             =flood prints 8 MiB first)
//   anything else             opens a window (Windows) or waits (host) until WM_CLOSE or SIGTERM
//
// Every run appends one JSON line to the file in MORVIA_APP_REPORT, when set: its arguments,
// working folder, QUILLMARSH_LAUNCHER and process id; a run that is asked to close appends
// {"event":"closed","pid":N} before it ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The length -1 makes the count include the terminator, so "ab" gives n = 3 and a string of 2; the
// second call's terminator lands on the string's own. A failed conversion and an empty text both
// give an empty string.
std::string narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Ignores main's arguments and reads the wide command line, so characters outside the ANSI code
// page survive. The loop starts at 1 to leave out the program's name, as the host version does.
std::vector<std::string> arguments(int, char**) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; argv && i < argc; ++i) args.push_back(narrow(argv[i]));
    if (argv) LocalFree(argv);
    return args;
}

std::string env(const char* name) {
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    // Asked without a buffer, the call returns the size including the terminator, or 0 for an
    // unset variable.
    DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    return narrow(value.c_str());
}

// Tells an unset variable from an empty one, which env gives alike as empty text.
bool has_env(const char* name) {
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    return GetEnvironmentVariableW(wide.c_str(), nullptr, 0) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::string current_folder() {
    wchar_t buffer[32768];
    DWORD n = GetCurrentDirectoryW(32768, buffer);
    return n ? narrow(buffer) : std::string();
}

unsigned long own_pid() { return GetCurrentProcessId(); }

// A GUI program: write to the inherited handle rather than through the C runtime.
void print(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A GUI process started without redirected output may have no handle here; the text is then
    // dropped.
    if (!out || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Goes through a wide path so that UTF-8 names open correctly, and in binary mode so that a line
// feed is not turned into CR LF.
FILE* open_append(const std::string& path) {
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    return _wfopen(wide.c_str(), L"ab");
}
#else
std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool has_env(const char* name) { return std::getenv(name) != nullptr; }

std::string current_folder() {
    std::error_code ec;
    // With the error code overload a failure gives an empty path instead of an exception.
    return std::filesystem::current_path(ec).string();
}

unsigned long own_pid() { return static_cast<unsigned long>(::getpid()); }

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, so a reader on a pipe need not wait for a full buffer.
    std::fflush(stdout);
}

FILE* open_append(const std::string& path) { return std::fopen(path.c_str(), "ab"); }
#endif

// The file is opened and closed for each record, so a line is already handed over if the process
// is killed later. A file that does not open is passed over, and the run goes on.
void report(const nlohmann::json& record) {
    std::string path = env("MORVIA_APP_REPORT");
    if (path.empty()) return;
    if (FILE* file = open_append(path)) {
        std::string line = record.dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

// On the host, main has blocked SIGTERM by now, so a hanging run does not end on it and needs a
// signal such as SIGKILL.
[[noreturn]] void hang() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void report_closed() { report({{"event", "closed"}, {"pid", own_pid()}}); }

#ifdef _WIN32
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_CLOSE:
            // Reported before the window goes. DestroyWindow then sends WM_DESTROY, whose quit
            // message ends the loop in run_until_closed.
            report_closed();
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

int run_until_closed() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"MorviaAppWindow";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, L"MorviaAppWindow", L"Morvia", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 640, 400, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) hang();  // no display: nothing can ask us to close but the end of the process
    // Shown without activation, so a run does not take the focus from the user's current window.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG msg;
    // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
#else
// Blocked from the start, so that a SIGTERM that comes early still waits for sigwait.
sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    return set;
}

int run_until_closed() {
    sigset_t set = termination_signals();
    int signal = 0;
    // Takes the signal as an ordinary return instead of in a handler, so the report can use files
    // and allocate memory freely. It relies on main having blocked SIGTERM.
    sigwait(&set, &signal);
    report_closed();
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // Has to come before the first report: a test may send SIGTERM as soon as it sees that line,
    // and unblocked it would end the process without a "closed" record.
    sigset_t set = termination_signals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
#endif
    std::vector<std::string> args = arguments(argc, argv);
    // Stays null when the variable is unset, while a variable set to nothing is reported as "".
    nlohmann::json launcher = nullptr;
    if (has_env("QUILLMARSH_LAUNCHER")) launcher = env("QUILLMARSH_LAUNCHER");
    // Written before a mode is chosen, so runs that hang leave their record too.
    report({{"args", args}, {"cwd", current_folder()}, {"launcher", launcher}, {"pid", own_pid()}});

    // Only the first argument selects a mode; "--version" in a later place still leads to the
    // window or the wait.
    if (!args.empty() && args[0] == "--version") {
        if (env("MORVIA_APP_VERSION_HANG") == "1") hang();
        // The replacement is printed as it stands, with no line feed added; set but empty, it
        // prints nothing.
        print(has_env("MORVIA_APP_VERSION_TEXT") ? env("MORVIA_APP_VERSION_TEXT")
                                                 : std::string("Morvia 1.4.2\n"));
        return 0;
    }
    if (!args.empty() && args[0] == "--remove-blender-addon") {
        std::string mode = env("MORVIA_APP_REMOVE_MODE");
        if (mode == "hang") hang();
        if (mode == "flood") {
            // 1023 letters and a line feed make 1024 bytes, and 8192 such lines make 8 MiB. The
            // usual line and exit code 0 still follow.
            std::string line(1023, 'x');
            line += '\n';
            for (int i = 0; i < 8 * 1024; ++i) print(line);
        }
        print("Blender add-on removed\n");
        return 0;
    }
    return run_until_closed();
}
