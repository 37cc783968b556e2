#pragma once
// What this process's standard input is: "null" (the null device), "pipe", or "other". For the
// small programs that tests start as children.
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace quillmarsh::test {

inline std::string stdin_kind() {
#ifdef _WIN32
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE) return "other";
    switch (GetFileType(in)) {
        case FILE_TYPE_PIPE: return "pipe";
        // The null device is the character device that neither reads as a console nor has data.
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            return GetConsoleMode(in, &mode) ? "other" : "null";
        }
        default: return "other";
    }
#else
    struct stat in {}, null {};
    if (::fstat(0, &in) != 0 || ::stat("/dev/null", &null) != 0) return "other";
    if (S_ISFIFO(in.st_mode)) return "pipe";
    return S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev ? "null" : "other";
#endif
}

}  // namespace quillmarsh::test
