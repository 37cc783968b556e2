// The GUI toolkit's window on Windows: a real top-level window of this process, found by title.
#include <windows.h>

#include "platform/windows.hpp"

namespace quillmarsh::platform {

namespace {

class ToolkitWindow final : public OwnWindow {
public:
    explicit ToolkitWindow(std::string title) : title_(std::move(title)) {}
    WindowId id() const override { return find_own_window(title_).value_or(0); }
    int close_requests() const override { return 0; }

private:
    std::string title_;
};

}  // namespace

std::unique_ptr<OwnWindow> register_toolkit_window(const std::string& title, bool,
                                                   std::function<void(WindowCommand)>) {
    // ShowWindow, SetForegroundWindow and WM_CLOSE reach it through its own message queue.
    return std::make_unique<ToolkitWindow>(title);
}

bool wait_for_window_input(std::chrono::milliseconds timeout) {
    auto ms = timeout.count() < 0 ? 0 : timeout.count();
    DWORD wait = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
    // QS_ALLINPUT holds QS_SENDMESSAGE: a ShowWindow or SendMessage from another thread or
    // process wakes the GUI thread at once.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return true;
}

}  // namespace quillmarsh::platform
