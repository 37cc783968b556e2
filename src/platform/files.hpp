#pragma once
// Streamed file writing, file sizes, links and junctions, and tree deletion that never follows a
// link into its target.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace quillmarsh::platform {

// A file created (or emptied) for writing in pieces. Move-only; closed when it goes.
class FileWriter {
public:
    // Creates the file, or empties an existing one.
    static IoResult<FileWriter> create(const std::string& path);
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();
    IoResult<void> write_all(std::string_view bytes);
    // Makes what was written reach the disk (fsync; FlushFileBuffers on Windows).
    IoResult<void> flush();
    // Closes the file; the error of the close when there was one.
    IoResult<void> close();

private:
    explicit FileWriter(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // file descriptor or HANDLE
};

// Makes the entries of a folder reach the disk (the host's fsync of the folder; Windows documents
// no flush for a folder, so there it does nothing).
IoResult<void> flush_directory(const std::string& path);

// What tells one file from another, whatever name reaches it (device and inode; volume and file
// index on Windows); none when the path names nothing.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::string& path);

// The length of the file in bytes (links followed).
IoResult<std::uint64_t> file_size(const std::string& path);

enum class LinkKind { None, SymbolicLink, Junction };

// What the path itself is, without following it: a symbolic link, a junction (Windows mount
// point), or neither (also when it does not exist).
LinkKind link_kind(const std::string& path);
inline bool is_link(const std::string& path) { return link_kind(path) != LinkKind::None; }

// Deletes a file, a link or a folder with everything in it. Links and junctions, at the top or
// anywhere inside, are deleted as links: their targets are never entered. A path that does not
// exist is success. The first failure ends the deletion; what it removed before stays removed.
IoResult<void> remove_tree(const std::string& path);

// Makes `to` a second copy of the folder tree `from` whose files are hard links to the originals
// (copied where the file system cannot link). Links inside `from` are not followed: they are left
// out.
IoResult<void> link_tree(const std::string& from, const std::string& to);

// Makes a symbolic link at `link` to `target` (a folder when `directory`), for tests and tools.
IoResult<void> create_symbolic_link(const std::string& target, const std::string& link, bool directory);
// Makes a junction at `link` to the folder `target` (Windows only; the host has none).
IoResult<void> create_junction(const std::string& target, const std::string& link);

}  // namespace quillmarsh::platform
