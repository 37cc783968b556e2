#pragma once
// The host's I/O errors as the seam reports them: the system's message and its code.
#include <cerrno>
#include <cstring>

#include "platform/fs.hpp"

namespace quillmarsh::platform {

inline IoError os_error(int code) {
    char buffer[256];
    // The GNU strerror_r gives the message, which need not be in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return IoError{code, text};
}

inline IoError last_error() { return os_error(errno); }

}  // namespace quillmarsh::platform
