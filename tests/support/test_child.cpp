// A small program that tests start as a child process. Its first argument picks what it does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
extern char** environ;
#endif

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/stdin_kind.hpp"

namespace {

// Runs argv[first..] with the streams of this process and waits for it: its exit code, or 99 when
// it cannot be started.
int run_program(int argc, char** argv, int first, bool ends_with_us) {
    if (argc <= first) return 2;
    quillmarsh::platform::ProcessOptions options;
    options.program = argv[first];
    options.args.assign(argv + first + 1, argv + argc);
    options.stdin_mode = options.stdout_mode = options.stderr_mode = quillmarsh::platform::Stream::Inherit;
    options.ends_with_us = ends_with_us;
    auto started = quillmarsh::platform::spawn_process(options);
    if (!started) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[first], started.error().text().c_str());
        return 99;
    }
    return (*started)->wait();
}

#ifdef _WIN32
// Puts this process into a new job that ends its processes when it closes, as a scheduled task,
// Run As or a shell may: "breakaway" lets children leave it, "no-breakaway" does not, "ui" also
// sets a UI limit (such a job takes no nested job). False when the system refuses.
bool enter_job(const std::string& kind) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);  // closed when we end, which ends the job
    if (!job) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | (kind == "breakaway" ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0);
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) return false;
    if (kind == "ui") {
        JOBOBJECT_BASIC_UI_RESTRICTIONS ui{JOB_OBJECT_UILIMIT_EXITWINDOWS};
        if (!SetInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui)) return false;
    }
    return AssignProcessToJobObject(job, GetCurrentProcess()) != 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes in, bytes out: no CRLF translation.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // Standing in for a program that reads its own command line (explorer): what followed the
    // program's name, as it came (Windows) or one argument a line (host), goes to this file.
    if (const char* log = std::getenv("QM_TEST_CHILD_COMMAND_LINE")) {
        std::string line;
#ifdef _WIN32
        std::wstring whole = GetCommandLineW();
        std::size_t end = whole.starts_with(L'"') ? whole.find(L'"', 1) : whole.find(L' ');
        std::wstring tail = end == std::wstring::npos ? L"" : whole.substr(end + 1);
        if (tail.starts_with(L' ')) tail.erase(0, 1);
        int n = WideCharToMultiByte(CP_UTF8, 0, tail.data(), static_cast<int>(tail.size()), nullptr, 0, nullptr,
                                    nullptr);
        line.resize(static_cast<std::size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, tail.data(), static_cast<int>(tail.size()), line.data(), n, nullptr, nullptr);
#else
        for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + "\n";
#endif
        return quillmarsh::platform::write_file_atomic(log, line) ? 0 : 1;
    }
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo") {  // stdin to stdout
        int c;
        while ((c = std::getchar()) != EOF) std::putchar(c);
        return 0;
    }
    if (mode == "flood") {  // argv[2] bytes to stdout and to stderr, interleaved
        long n = std::atol(argv[2]);
        std::string chunk(4096, 'x');
        for (long done = 0; done < n; done += 4096) {
            std::size_t len = static_cast<std::size_t>(std::min<long>(4096, n - done));
            std::fwrite(chunk.data(), 1, len, stdout);
            std::fwrite(chunk.data(), 1, len, stderr);
        }
        return 0;
    }
    if (mode == "args") {  // one argument a line, as UTF-8
        auto args = quillmarsh::platform::process_arguments(argc, argv);
        std::string out;
        for (std::size_t i = 2; i < args.size(); ++i) out += args[i] + "\n";
        quillmarsh::platform::write_standard_output(out);
        return 0;
    }
    if (mode == "env") {
        const char* v = std::getenv(argv[2]);
        std::printf("%s", v ? v : "<unset>");
        return 0;
    }
    if (mode == "envlist") {  // every "NAME=value" whose name begins with argv[2], one a line
        std::string prefix = argv[2], out;
#ifdef _WIN32
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            int n = WideCharToMultiByte(CP_UTF8, 0, p, -1, nullptr, 0, nullptr, nullptr);
            std::string entry(static_cast<std::size_t>(n), '\0');
            WideCharToMultiByte(CP_UTF8, 0, p, -1, entry.data(), n, nullptr, nullptr);
            entry.pop_back();
            if (entry.rfind(prefix, 0) == 0) out += entry + "\n";
        }
        FreeEnvironmentStringsW(block);
#else
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind(prefix, 0) == 0) out += std::string(*e) + "\n";
        }
#endif
        quillmarsh::platform::write_standard_output(out);
        return 0;
    }
    if (mode == "display-language") {  // the seam's display language id, in hex
        std::printf("%04x", static_cast<unsigned>(quillmarsh::platform::user_display_language()));
        return 0;
    }
    if (mode == "cwd") {
        std::printf("%s", std::filesystem::current_path().string().c_str());
        return 0;
    }
    if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
        return 0;
    }
    if (mode == "exit") return std::atoi(argv[2]);
    // argv[2] "breakaway", "no-breakaway" or "ui": runs argv[3..] inside such a job (Windows; the
    // host has none) and ends with its exit code, which ends whatever is left in the job.
    if (mode == "in-job") {
#ifdef _WIN32
        // A job with UI limits cannot take a process that is in a job already (a test runner's).
        BOOL in_job = FALSE;
        if (argc >= 3 && std::string(argv[2]) == "ui" && IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) &&
            in_job) {
            return 97;
        }
        if (argc < 3 || !enter_job(argv[2])) {
            std::fprintf(stderr, "no job: error %lu\n", GetLastError());
            return 98;
        }
#endif
        return run_program(argc, argv, 3, false);
    }
    if (mode == "ends-with-us") return run_program(argc, argv, 2, true);  // runs argv[2..] as curl is run
    if (mode == "stdin") {  // what standard input is
        std::printf("%s", quillmarsh::test::stdin_kind().c_str());
        return 0;
    }
    if (mode == "--version") {  // a version probe: the version tells what standard input is
        std::printf("test child 1.0-%s\n", quillmarsh::test::stdin_kind().c_str());
        return 0;
    }
    return 100;
}
