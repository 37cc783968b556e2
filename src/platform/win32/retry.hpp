#pragma once
// A short retry for file operations that meet a file some scanner or indexer still holds.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace quillmarsh::platform::win32 {

// Calls `attempt` (true on success, else the thread's last error is set) until it succeeds, fails
// with an error that `passing` does not take for a passing hold, or has been tried 20 times, with
// pauses of 10 to 50 ms between (about 0.85 s in all). The last error is the last attempt's.
template <class Attempt, class Passing>
bool retry_while_held(Attempt attempt, Passing passing) {
    constexpr int ATTEMPTS = 20;
    for (int n = 1;; ++n) {
        if (attempt()) return true;
        DWORD code = GetLastError();
        if (n == ATTEMPTS || !passing(code)) {
            SetLastError(code);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10 * n, 50)));
    }
}

}  // namespace quillmarsh::platform::win32
