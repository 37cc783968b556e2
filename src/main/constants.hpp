#pragma once
#include <cstdint>
#include <string_view>

namespace quillmarsh {

// The window's title, the tray tooltip and the key by which the launcher finds its own window.
inline constexpr std::string_view WINDOW_TITLE = "Quillmarsh Launcher";
// Loopback port of the single-instance guard and the control protocol.
inline constexpr std::uint16_t CONTROL_PORT = 47845;
// The launcher's own version.
inline constexpr std::string_view LAUNCHER_VERSION = "0.1.3";

}  // namespace quillmarsh
