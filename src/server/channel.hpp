#pragma once
// An unbounded first-in-first-out channel with any number of senders and one receiver. Sending
// never blocks; a send after the receiver is gone is dropped.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillmarsh {

template <class T>
struct Channel;
template <class T>
Channel<T> make_channel();

namespace channel_detail {
template <class T>
struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
public:
    // False when the receiver is gone; the message is then dropped.
    bool send(T message) const {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) return false;
        shared_->queue.push_back(std::move(message));
        return true;
    }

private:
    template <class U>
    friend Channel<U> make_channel();
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest waiting message, or none at once when nothing waits.
    std::optional<T> try_recv() {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queue.empty()) return std::nullopt;
        T message = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return message;
    }

private:
    template <class U>
    friend Channel<U> make_channel();
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
    void close() {
        if (!shared_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive = false;
            dropped.swap(shared_->queue);
        }
        shared_.reset();
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return Channel<T>{Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace quillmarsh
