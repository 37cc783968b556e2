/*
 * Turns a downloaded zip archive into a folder tree. The archive is opened before the old staging
 * folder is deleted, then the entries are written one by one in archive order. The first error
 * ends the run and leaves the files written so far, so staging is complete only after a none
 * result.
 */
#include "install/package_unpack.hpp"

#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/zip.hpp"

namespace quillmarsh {

std::optional<std::string> unpack_package(const std::string& package, const std::string& staging) {
    {
        // The package must open as a file before it is read as an archive, so an unreadable file
        // shows its own I/O error.
        auto file = platform::FileReader::open(package);
        if (!file) return file.error().text();
    }
    auto archive = platform::ZipArchive::open(package);
    if (!archive) return "the package is not a ZIP file: " + archive.error();

    (void)platform::remove_tree(staging);
    if (auto made = platform::create_directories(staging); !made) return made.error().text();

    const std::uint64_t count = archive->entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto entry = archive->entry(i);
        if (!entry) return entry.error();
        // Tested before a path is built from the name; the text shows the name as the archive
        // holds it.
        if (!entry->enclosed_name) {
            return "the package has a file name that leads out of its folder: " + entry->name;
        }
        std::string out = entry->enclosed_name->empty() ? staging : platform::join_path(staging, *entry->enclosed_name);
        if (entry->is_folder) {
            if (auto made = platform::create_directories(out); !made) return made.error().text();
            continue;
        }
        // An archive may list a file before its folder, or have no entry for the folder.
        if (auto made = platform::create_directories(platform::parent_path(out)); !made) {
            return made.error().text();
        }
        auto writer = platform::FileWriter::create(out);
        if (!writer) return writer.error().text();
        auto copied = archive->read_data([&](std::string_view bytes) -> platform::ZipResult {
            if (auto written = writer->write_all(bytes); !written) return unexpected(written.error().text());
            return {};
        });
        // Closed before either result is looked at, so a failed copy also releases the file; its
        // error comes before the one from closing.
        auto closed = writer->close();
        if (!copied) return copied.error();
        if (!closed) return closed.error().text();
    }
    return std::nullopt;
}

}  // namespace quillmarsh
