/*
 * Keeps two first-in, first-out queues, one for menu choices and one for icon events, each behind
 * its own mutex, and checks the pixel data of icons. A pop on an empty queue returns none at once
 * instead of waiting.
 */
#include <deque>
#include <mutex>

#include "platform/tray.hpp"

namespace quillmarsh::platform {

namespace {

template <class T>
struct Queue {
    std::mutex lock;
    std::deque<T> items;
    void push(T item) {
        std::lock_guard guard(lock);
        items.push_back(std::move(item));
    }
    std::optional<T> pop() {
        std::lock_guard guard(lock);
        if (items.empty()) return std::nullopt;
        T item = std::move(items.front());
        items.pop_front();
        return item;
    }
};

// The queue is made on first use, which C++ guarantees to happen once even when several threads
// arrive together.
Queue<std::string>& menu_queue() {
    static Queue<std::string> q;
    return q;
}

Queue<TrayIconEvent>& icon_queue() {
    static Queue<TrayIconEvent> q;
    return q;
}

}  // namespace

std::optional<TrayIconImage> make_tray_icon_image(std::vector<std::uint8_t> rgba,
                                                  std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel: a 16 x 16 image needs exactly 1024 bytes, and a longer buffer is
    // refused too.
    if (width == 0 || height == 0 ||
        rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        return std::nullopt;
    }
    return TrayIconImage{width, height, std::move(rgba)};
}

std::optional<std::string> next_tray_menu_event() { return menu_queue().pop(); }
std::optional<TrayIconEvent> next_tray_icon_event() { return icon_queue().pop(); }
void deliver_tray_menu_event(std::string id) { menu_queue().push(std::move(id)); }
void deliver_tray_icon_event(TrayIconEvent event) { icon_queue().push(event); }

}  // namespace quillmarsh::platform
