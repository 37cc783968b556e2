/*
 * Wraps Windows calls that report on the process and system, draw random bytes and write to the
 * standard streams. Text obtained as UTF-16 leaves as UTF-8 through win32::narrow. The functions
 * can be called in whatever order; the one thing kept between calls is the function pointer that
 * secure_random looks up once. Failure shows as a fallback text, an empty list, nullopt or dropped
 * output, but missing randomness ends the process.
 */
#include "platform/system.hpp"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace win32 {

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own memory through the buffer
    // argument, hence the cast of &buffer and the LocalFree below. IGNORE_INSERTS leaves marks
    // such as %1 as they are, since no arguments are passed for them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) return "Unknown error";
    return narrow(text);
}

}  // namespace win32

std::vector<std::string> process_arguments(int, char**) {
    // The C runtime's argv is in the ANSI code page; the wide command line is the truth.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    if (!argv) return args;
    for (int i = 0; i < argc; ++i) args.push_back(win32::narrow(argv[i]));
    // The array and its strings are one block, so a single free releases both; narrow has copied
    // each string by now.
    LocalFree(argv);
    return args;
}

std::optional<std::string> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        // A result that does not fit returns the full buffer size, so only a smaller n is a
        // complete path. The buffer grows 260, 520, 1040 and so on up to 33280, where a further
        // miss gives up.
        if (n < buffer.size()) {
            buffer.resize(n);
            return win32::narrow(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::uint16_t user_display_language() { return GetUserDefaultUILanguage(); }

std::int64_t wall_clock_ticks_since_1601() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULARGE_INTEGER t;
    // The two halves are joined by copying, as a FILETIME need not have the alignment of a 64-bit
    // integer. High 1 and low 0 give 4294967296 ticks of 100 ns.
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<std::int64_t>(t.QuadPart);
}

void secure_random(std::span<std::uint8_t> out) {
    // ProcessPrng lives in bcryptprimitives.dll from Windows 10 on; older systems (and wine) may
    // lack it, so BCryptGenRandom is the fallback.
    using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
    // Looked up once, on the first call, even when several threads arrive together. The module is
    // not released, so the pointer stays valid.
    static ProcessPrngFn process_prng = [] {
        HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return module ? reinterpret_cast<ProcessPrngFn>(
                            reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                      : nullptr;
    }();
    if (out.empty()) return;
    if (process_prng && process_prng(out.data(), out.size())) return;
    // A null algorithm handle is accepted only together with this flag; 0 is the success status.
    if (BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) {
        return;
    }
    std::abort();  // no safe fallback for a missing random source
}

}  // namespace quillmarsh::platform

namespace quillmarsh::platform {

static void write_handle(DWORD which, std::string_view bytes) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    // A write may take fewer bytes than offered: with 4 of 10 written, the next round offers the
    // other 6. Stopping at zero written keeps this from looping forever.
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

void write_standard_output(std::string_view bytes) { write_handle(STD_OUTPUT_HANDLE, bytes); }
void write_standard_error(std::string_view bytes) { write_handle(STD_ERROR_HANDLE, bytes); }

}  // namespace quillmarsh::platform
