// The host shows no icon; the queues are filled by tests.
#include "platform/tray.hpp"

namespace quillmarsh::platform {

namespace {

class HostTrayIcon final : public TrayIcon {};

}  // namespace

IoResult<std::unique_ptr<TrayIcon>> build_tray_icon_from(const TrayIconBuilder&) {
    return std::unique_ptr<TrayIcon>(std::make_unique<HostTrayIcon>());
}

}  // namespace quillmarsh::platform
