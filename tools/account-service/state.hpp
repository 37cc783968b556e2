#pragma once
// What the service's handlers share.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quillmarsh::service {

class ServiceState {
public:
    explicit ServiceState(std::string state_dir) : state_dir_(std::move(state_dir)) {}

    const std::string& state_dir() const { return state_dir_; }

    // Sleeps up to `duration`; false when the service began to stop meanwhile.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return !stopping_cv_.wait_for(lock, duration, [&] { return stopping_; });
    }
    void begin_stopping() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopping_cv_.notify_all();
    }
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

private:
    std::string state_dir_;
    std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
};

}  // namespace quillmarsh::service
