#pragma once
// A thread that owns windows: they must be made, and their messages pumped, on one thread.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillmarsh::platform::win32 {

// Starts a thread that runs `create` (which makes the thread's windows) and, when it succeeds,
// pumps the thread's messages until WM_QUIT. Returns once `create` has finished.
inline std::thread start_window_thread(std::function<bool()> create) {
    std::mutex m;
    std::condition_variable ready;
    bool done = false;
    std::thread thread([&, create = std::move(create)] {
        bool ok = create();
        {
            // Notified under the lock: the caller's locals live until it is released.
            std::lock_guard guard(m);
            done = true;
            ready.notify_one();
        }
        if (!ok) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
    std::unique_lock guard(m);
    ready.wait(guard, [&] { return done; });
    return thread;
}

}  // namespace quillmarsh::platform::win32
