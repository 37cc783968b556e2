#include "platform/process.hpp"

#include <algorithm>
#include <cwctype>
#include <map>

#include "platform/env.hpp"
#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

static_assert(BREAKAWAY_FROM_JOB_FLAG == CREATE_BREAKAWAY_FROM_JOB);

namespace {

IoError os_error(DWORD code) { return IoError{static_cast<int>(code), win32::system_message(code)}; }
IoError last_error() { return os_error(GetLastError()); }

// Owns one end of a pipe. Closing clears the handle, so the destructor can follow an explicit
// close.
class HandlePipe final : public Pipe {
public:
    explicit HandlePipe(HANDLE h) : h_(h) {}
    ~HandlePipe() override { close(); }
    IoResult<std::size_t> read(std::span<char> buffer) override {
        DWORD n = 0;
        DWORD size = buffer.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(buffer.size());
        if (!ReadFile(h_, buffer.data(), size, &n, nullptr)) {
            DWORD code = GetLastError();
            // Once the last write end is closed and the data is drained, ReadFile fails with a
            // broken pipe. That is the normal end of the stream, so it is returned as zero bytes,
            // not as an error.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
            return unexpected(os_error(code));
        }
        return static_cast<std::size_t>(n);
    }
    IoResult<void> write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            // WriteFile takes a 32-bit length, so longer data goes out in chunks, and the loop
            // continues from however much was written.
            DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!WriteFile(h_, bytes.data(), chunk, &written, nullptr)) return unexpected(last_error());
            bytes.remove_prefix(written);
        }
        return {};
    }
    void close() override {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

// Owns the process handle and the pipe ends not yet taken. Destroying it closes those handles but
// does not stop the child.
class WinProcess final : public Process {
public:
    WinProcess(HANDLE process, DWORD pid, HANDLE in, HANDLE out, HANDLE err)
        : process_(process), pid_(pid), in_(in), out_(out), err_(err) {}
    ~WinProcess() override {
        for (HANDLE h : {process_, in_, out_, err_}) {
            if (h) CloseHandle(h);
        }
    }
    std::uint32_t pid() const override { return pid_; }
    // An empty result means the child is still running.
    std::optional<int> try_wait() override { return wait_ms(0); }
    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        auto ms = timeout.count() < 0 ? 0 : timeout.count();
        // INFINITE is the largest DWORD, so a longer timeout is capped one below it and stays a
        // finite wait. Negative timeouts only poll.
        return wait_ms(ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms));
    }
    int wait() override {
        auto code = wait_ms(INFINITE);
        return code ? *code : -1;
    }
    // Lets the caller tell a failed wait, reported as -1, from a child that really exited with -1.
    std::optional<IoError> wait_error() const override { return wait_error_; }
    bool terminate(int exit_code) override {
        // TerminateProcess only starts the termination; a wait is still needed to know the child
        // has ended.
        return TerminateProcess(process_, static_cast<UINT>(exit_code)) != 0;
    }
    std::unique_ptr<Pipe> take_stdin() override { return take(in_); }
    std::unique_ptr<Pipe> take_stdout() override { return take(out_); }
    std::unique_ptr<Pipe> take_stderr() override { return take(err_); }

private:
    std::optional<int> wait_ms(DWORD ms) {
        DWORD waited = WaitForSingleObject(process_, ms);
        if (waited == WAIT_FAILED) return failed();  // a process we cannot wait for counts as ended
        if (waited != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code)) return failed();
        // Exit codes are unsigned in Windows, so large ones turn negative: 0xC0000005 becomes
        // -1073741819.
        return static_cast<int>(code);
    }
    int failed() {
        wait_error_ = last_error();
        return -1;
    }
    static std::unique_ptr<Pipe> take(HANDLE& h) {
        if (!h) return nullptr;
        // The slot is cleared only after the pipe has taken the handle. From then on the
        // destructor leaves it alone, and another call returns null.
        auto pipe = std::make_unique<HandlePipe>(h);
        h = nullptr;
        return pipe;
    }
    HANDLE process_;
    DWORD pid_;
    HANDLE in_, out_, err_;
    std::optional<IoError> wait_error_;
};

// Quotes one argument so that CommandLineToArgvW and the C runtime give it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // Plain arguments go in as they are. An empty one needs quotes, or it would vanish from the
    // child's argument list.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // Before a quote, each backslash is doubled and one more escapes the quote itself: one
            // backslash and a quote become three backslashes and a quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            // Backslashes before other characters are literal and stay single.
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

std::wstring upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// Variable names as Windows compares them: ordinal, ignoring case for every letter (not only
// ASCII, as the C locale would). This is also the order of an environment block.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                    static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    }
};

// Our environment with the extra variables set, as a sorted Unicode environment block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::map<std::wstring, std::wstring, NameLess> vars;  // name -> "Name=value"
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings, and an empty string ends it.
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry = p;
            // Searching from index 1 skips that leading sign, so "=C:=C:\work" is stored under the
            // name "=C:".
            auto eq = entry.find(L'=', 1);  // names like "=C:" begin with '='
            if (eq == std::wstring::npos) continue;
            vars[entry.substr(0, eq)] = entry;
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) {
        std::wstring wname = win32::widen(name);
        // A name differing only in case replaces the inherited entry: "PATH" takes the place of
        // "Path". The child sees the new spelling, since the output is built from the entry and
        // not the key. Of repeated names, the last wins.
        vars.insert_or_assign(wname, wname + L"=" + win32::widen(value));
    }
    std::wstring out;
    for (const auto& [key, entry] : vars) {
        out += entry;
        out += L'\0';
    }
    // One more null after the last entry marks the end of the block.
    out += L'\0';
    return out;
}

// The job of the children that end with us. Its handle is never inherited and never closed: the
// system closes it when this process ends, however it ends, and closing it ends every process in
// it. Null when it cannot be made (the error is then the thread's last error).
HANDLE helper_job() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return HANDLE{nullptr};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            DWORD code = GetLastError();
            CloseHandle(made);
            SetLastError(code);
            return HANDLE{nullptr};
        }
        return made;
    }();
    return job;
}

// Whether a job of ours can be nested in the job this process runs in. A job that sets UI limits
// cannot be part of a nested hierarchy, so a child can never be put in ours there. Where the query
// fails the answer is yes: a helper leaves our job only where that job is known to set UI limits.
bool jobs_can_nest_here() {
    BOOL in_job = FALSE;
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) return true;
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
    if (!QueryInformationJobObject(nullptr, JobObjectBasicUIRestrictions, &ui, sizeof ui, nullptr)) return true;
    return ui.UIRestrictionsClass == 0;
}

// Closes the handles still listed when it goes out of scope. A handle that gets another owner must
// be released first, or it would be closed twice.
struct Handles {
    std::vector<HANDLE> list;
    ~Handles() {
        for (HANDLE h : list) CloseHandle(h);
    }
    HANDLE add(HANDLE h) {
        list.push_back(h);
        return h;
    }
    void release(HANDLE h) { std::erase(list, h); }
};

}  // namespace

IoResult<std::unique_ptr<Process>> spawn_process(const ProcessOptions& options) {
    Handles handles;
    HANDLE parent_ends[3] = {nullptr, nullptr, nullptr};
    HANDLE child_ends[3] = {nullptr, nullptr, nullptr};
    const Stream modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
    const DWORD std_ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    for (int i = 0; i < 3; ++i) {
        if (modes[i] == Stream::Null) {
            HANDLE nul = CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
            if (nul == INVALID_HANDLE_VALUE) return unexpected(last_error());
            child_ends[i] = handles.add(nul);
        } else if (modes[i] == Stream::Pipe) {
            HANDLE read_end = nullptr, write_end = nullptr;
            if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return unexpected(last_error());
            handles.add(read_end);
            handles.add(write_end);
            child_ends[i] = i == 0 ? read_end : write_end;
            parent_ends[i] = i == 0 ? write_end : read_end;
            SetHandleInformation(parent_ends[i], HANDLE_FLAG_INHERIT, 0);
        } else {
            HANDLE own = GetStdHandle(std_ids[i]);
            HANDLE dup = nullptr;
            if (own && own != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &dup, 0, TRUE,
                                DUPLICATE_SAME_ACCESS)) {
                child_ends[i] = handles.add(dup);
            }
        }
    }

    // Only the child's own three handles are inherited, so pipes never leak into other children.
    std::vector<HANDLE> inherited;
    for (HANDLE h : child_ends) {
        if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
    }
    HANDLE job = nullptr;
    // Where ours cannot nest, the helper is started outside it: it may outlive us, but it runs.
    if (options.ends_with_us && jobs_can_nest_here()) {
        job = helper_job();
        if (!job) return unexpected(last_error());
    }
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 2, 0, &attr_size);
    std::vector<unsigned char> attr_buffer(attr_size);
    auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
    if (!InitializeProcThreadAttributeList(attrs, 2, 0, &attr_size)) return unexpected(last_error());
    if (!inherited.empty() &&
        !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        DeleteProcThreadAttributeList(attrs);
        return unexpected(last_error());
    }
    // In the job from its creation (Windows 10 and later), so it is never out of it for a moment.
    // Older systems refuse the attribute; the child is then put in while it is still suspended.
    if (job) {
        (void)UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr, nullptr);
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = child_ends[0];
    si.StartupInfo.hStdOutput = child_ends[1];
    si.StartupInfo.hStdError = child_ends[2];
    si.lpAttributeList = attrs;

    // CreateProcessW completes a relative name from our current folder, not from the child's; the
    // full path makes that plain, and the child sees it as its own name.
    std::wstring program = win32::widen(options.program);
    if (DWORD size = GetFullPathNameW(program.c_str(), 0, nullptr, nullptr); size > 0) {
        std::wstring full(size, L'\0');
        DWORD written = GetFullPathNameW(program.c_str(), size, full.data(), nullptr);
        if (written > 0 && written < size) {
            full.resize(written);
            program = std::move(full);
        }
    }
    std::wstring line;
    append_quoted(line, program);
    for (const auto& arg : options.args) {
        line += L' ';
        if (options.verbatim_args) {
            line += win32::widen(arg);
        } else {
            append_quoted(line, win32::widen(arg));
        }
    }
    std::wstring env = environment_block(options.extra_env);
    std::wstring cwd = options.working_dir ? win32::widen(*options.working_dir) : std::wstring();

    PROCESS_INFORMATION pi{};
    auto create = [&](DWORD flags) {
        return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                              flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                                  (job ? CREATE_SUSPENDED : 0),
                              env.data(), options.working_dir ? cwd.c_str() : nullptr, &si.StartupInfo, &pi);
    };
    BOOL ok = create(options.creation_flags);
    DWORD error = ok ? 0 : GetLastError();
    // A job that does not allow breakaway refuses it with "access denied": the child is started in
    // that job then, and ends with it where the job ends its processes.
    if (!ok && error == ERROR_ACCESS_DENIED && (options.creation_flags & CREATE_BREAKAWAY_FROM_JOB)) {
        ok = create(options.creation_flags & ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB));
        error = ok ? 0 : GetLastError();
    }
    DeleteProcThreadAttributeList(attrs);
    if (!ok) return unexpected(os_error(error));
    if (job) {
        BOOL in_job = FALSE;
        if (!IsProcessInJob(pi.hProcess, job, &in_job) || !in_job) {
            in_job = AssignProcessToJobObject(pi.hProcess, job);
        }
        error = in_job ? 0 : GetLastError();
        // A child that would outlive us is not started at all.
        if (!in_job || ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
            if (in_job) error = GetLastError();
            TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            return unexpected(os_error(error));
        }
    }
    CloseHandle(pi.hThread);
    for (HANDLE h : parent_ends) {
        if (h) handles.release(h);
    }
    return std::unique_ptr<Process>(std::make_unique<WinProcess>(
        pi.hProcess, pi.dwProcessId, parent_ends[0], parent_ends[1], parent_ends[2]));
}

// Looks in the system folder, then the Windows folder, then PATH, and returns the first regular
// file found.
std::optional<std::string> find_system_program(const std::string& name) {
    std::string file = name;
    // Adds the extension unless it is there in any case: "cmd" becomes "cmd.exe", while "CMD.EXE"
    // stays. The length test keeps the subtraction from wrapping on short names.
    if (file.size() < 4 || upper(win32::widen(file.substr(file.size() - 4))) != L".EXE") file += ".exe";
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // Zero means failure, and a value of MAX_PATH or more means the buffer was too small; either
    // way this folder is skipped.
    if (n > 0 && n < MAX_PATH) {
        std::string candidate = join_path(win32::narrow(dir), file);
        if (is_regular_file(candidate)) return candidate;
    }
    n = GetWindowsDirectoryW(dir, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        std::string candidate = join_path(win32::narrow(dir), file);
        if (is_regular_file(candidate)) return candidate;
    }
    // A PATH search that never looks in the current folder: relative entries are skipped.
    std::string path = get_env("PATH").value_or(std::string());
    std::string_view rest(path);
    while (true) {
        auto semi = rest.find(';');
        std::string entry(rest.substr(0, semi));
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
        // Accepts a drive letter with a slash, or a leading double backslash. "C:bin" is refused,
        // since it depends on the current folder of drive C.
        bool absolute = (entry.size() >= 3 && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/')) ||
                        (entry.size() >= 2 && entry[0] == '\\' && entry[1] == '\\');
        if (absolute) {
            std::string candidate = join_path(entry, file);
            if (is_regular_file(candidate)) return candidate;
        }
        // The last entry has no semicolon after it, so it is examined before the loop ends.
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return std::nullopt;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace quillmarsh::platform
