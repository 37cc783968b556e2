#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/links.hpp"
#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace {

// ShellExecuteW may hand the link to a handler that is a COM object (packaged browsers and mail
// programs), so its documentation asks for COM, apartment-threaded, on the calling thread (the
// GUI thread, which pumps messages). A thread that already chose another model keeps it.
struct ComForThisThread {
    bool initialised = false;
    ComForThisThread() {
        initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    }
    ~ComForThisThread() {
        if (initialised) CoUninitialize();
    }
};

bool shell_open(std::string_view link) {
    thread_local ComForThisThread com;
    auto result = ShellExecuteW(nullptr, L"open", win32::widen(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

bool open_link(std::string_view url) { return is_openable_link(url) && shell_open(url); }

bool open_mail_link(std::string_view link) { return is_mail_link(link) && shell_open(link); }

}  // namespace quillmarsh::platform
