/*
 * Gives FileWriter its moves and destruction on top of the platform's close().
 */
#include "platform/files.hpp"

namespace quillmarsh::platform {

FileWriter::FileWriter(FileWriter&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

// A close error is lost here; call close() first to see it.
FileWriter::~FileWriter() { (void)close(); }

}  // namespace quillmarsh::platform
