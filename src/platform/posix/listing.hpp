#pragma once
// Folder listings of the host, read through an open descriptor.
#include <cerrno>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/listing_fault.hpp"
#include "platform/posix/os_error.hpp"

namespace quillmarsh::platform {

// The names in the folder open at `fd` (without "." and ".."); the descriptor is closed. readdir
// ends both at the end and on an error, which only errno tells apart.
inline IoResult<std::vector<std::string>> list_open_folder(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        IoError error = last_error();
        ::close(fd);
        return unexpected(error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        // A fault set up by a test fails the read as the system does.
        auto fault = listing_fault(names.size());
        dirent* entry = fault ? (errno = *fault, nullptr) : ::readdir(dir);
        if (!entry) break;
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int code = errno;
    ::closedir(dir);
    if (code != 0) return unexpected(os_error(code));
    return names;
}

}  // namespace quillmarsh::platform
