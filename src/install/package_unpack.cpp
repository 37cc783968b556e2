#include "install/package_unpack.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/zip.hpp"

namespace quillmarsh {

namespace {

// Inflating is what costs: a few entries at once keep the disk busy without taking the machine.
constexpr unsigned MOST_WORKERS = 4;
// Files opened ahead of the workers at most.
constexpr std::size_t MOST_QUEUED = 8;

// One file whose data a worker copies; the file was created (emptied) in archive order.
struct Job {
    std::uint64_t index = 0;
    platform::ZipEntry entry;
    std::string path;
    platform::FileWriter writer;
};

// Copies the data of file entries on a few threads. Failures are kept by entry index, so the
// first failing entry in archive order is the one reported whatever thread met it first, and
// what entries after it made while it was still being copied is taken away again.
class Copier {
public:
    Copier(const platform::ZipArchive& archive, bool flush) : archive_(archive), flush_(flush) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const auto workers = std::min<std::uint64_t>({cores, MOST_WORKERS, archive.entry_count()});
        for (std::uint64_t i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads, or none: then submit() copies itself
            }
        }
    }
    ~Copier() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void submit(Job job) {
        std::unique_lock lock(mutex_);
        in_flight_.insert(job.index);
        if (threads_.empty()) {
            lock.unlock();
            run(job);
            return;
        }
        done_.wait(lock, [&] { return queue_.size() < MOST_QUEUED; });
        queue_.push_back(std::move(job));
        wake_.notify_one();
    }

    // Waits until every job submitted so far is done.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return in_flight_.empty(); });
    }

    // The folders that entry `index` made, deepest first: a failure of an earlier entry still
    // being copied removes them.
    void note_folders(std::uint64_t index, std::vector<std::string> made) {
        std::lock_guard lock(mutex_);
        for (auto& folder : made) made_folders_.emplace(index, std::move(folder));
    }

    bool failed() {
        std::lock_guard lock(mutex_);
        return !failures_.empty();
    }

    // Waits for every job. With `later_than`, the index of an entry that failed outside the
    // copier, only failures before it count. Files and folders that entries after the first
    // failure made are deleted: a run in archive order would not have made them. Nothing inside
    // such a folder came from an entry before it, as entries are made in archive order.
    std::optional<std::string> finish(std::optional<std::uint64_t> later_than = std::nullopt) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return in_flight_.empty(); });
        std::optional<std::uint64_t> first = later_than;
        std::optional<std::string> error;
        if (!failures_.empty() && (!first || failures_.begin()->first < *first)) {
            first = failures_.begin()->first;
            error = failures_.begin()->second;
        }
        if (first) {
            for (auto it = finished_.upper_bound(*first); it != finished_.end(); ++it) {
                (void)platform::remove_file(it->second);
            }
            for (auto it = made_folders_.rbegin(); it != made_folders_.rend() && it->first > *first; ++it) {
                (void)platform::remove_tree(it->second);
            }
        }
        return error;
    }

private:
    void work() {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            done_.notify_all();  // room in the queue
            lock.unlock();
            run(job);
        }
    }

    void run(Job& job) {
        std::optional<std::string> error;
        // Once an earlier entry failed, nothing after it is copied.
        if (!skip_after_failure(job.index)) error = copy(job);
        (void)job.writer.close();
        std::lock_guard lock(mutex_);
        if (error) failures_.emplace(job.index, std::move(*error));
        finished_.emplace(job.index, std::move(job.path));
        in_flight_.erase(job.index);
        // Paths of entries before every unfinished one can no longer need deleting.
        const std::uint64_t oldest = in_flight_.empty() ? job.index : *in_flight_.begin();
        const std::uint64_t keep_from = failures_.empty() ? oldest : std::min(oldest, failures_.begin()->first);
        finished_.erase(finished_.begin(), finished_.lower_bound(keep_from));
        made_folders_.erase(made_folders_.begin(), made_folders_.lower_bound(keep_from));
        done_.notify_all();
    }

    bool skip_after_failure(std::uint64_t index) {
        std::lock_guard lock(mutex_);
        return !failures_.empty() && failures_.begin()->first < index;
    }

    std::optional<std::string> copy(Job& job) {
        auto copied = archive_.read_data(job.entry, [&](std::string_view bytes) -> platform::ZipResult {
            if (auto written = job.writer.write_all(bytes); !written) return unexpected(written.error().text());
            return {};
        });
        if (!copied) return copied.error();
        if (flush_) {
            if (auto flushed = job.writer.flush(); !flushed) return flushed.error().text();
        }
        if (auto closed = job.writer.close(); !closed) return closed.error().text();
        return std::nullopt;
    }

    const platform::ZipArchive& archive_;
    const bool flush_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> queue_;
    std::set<std::uint64_t> in_flight_;
    std::map<std::uint64_t, std::string> failures_;
    // What a failure may undo: paths of finished entries, and the folders entries made.
    std::map<std::uint64_t, std::string> finished_;
    std::multimap<std::uint64_t, std::string> made_folders_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// The folders that hold the unpacked files, for the flush: `folder` and those between it and
// the staging folder.
void note_folder(std::set<std::string>& folders, const std::string& staging, std::string folder) {
    while (folder.size() > staging.size() && folders.insert(folder).second) folder = platform::parent_path(folder);
}

// Creates `folder` with any missing parents, telling the copier which of them entry `index`
// made. Only the main thread makes folders, so what was missing before is what this entry made.
platform::IoResult<void> make_folders(Copier& copier, std::uint64_t index, const std::string& staging,
                                      const std::string& folder) {
    std::vector<std::string> missing;
    for (std::string at = folder; at.size() > staging.size() && !platform::path_exists(at);
         at = platform::parent_path(at)) {
        missing.push_back(at);
    }
    auto made = platform::create_directories(folder);
    if (!missing.empty()) copier.note_folders(index, std::move(missing));
    return made;
}

std::optional<std::string> unpack_entries(platform::ZipArchive& archive, const std::string& staging, bool flush,
                                          std::set<std::string>& folders) {
    Copier copier(archive, flush);
    const std::uint64_t count = archive.entry_count();
    for (std::uint64_t i = 0; i < count && !copier.failed(); ++i) {
        auto fail = [&](std::string text) { return copier.finish(i).value_or(std::move(text)); };
        auto entry = archive.entry(i);
        if (!entry) return fail(entry.error());
        if (!entry->enclosed_name) {
            return fail("the package has a file name that leads out of its folder: " + entry->name);
        }
        std::string out = entry->enclosed_name->empty() ? staging : platform::join_path(staging, *entry->enclosed_name);
        if (entry->is_folder) {
            if (auto made = make_folders(copier, i, staging, out); !made) return fail(made.error().text());
            if (flush) note_folder(folders, staging, out);
            continue;
        }
        const std::string parent = platform::parent_path(out);
        if (auto made = make_folders(copier, i, staging, parent); !made) return fail(made.error().text());
        if (flush) note_folder(folders, staging, parent);
        // An earlier entry's file is emptied only once every entry before this one is known to
        // have succeeded: a failure among them must find it as that entry wrote it.
        if (platform::path_exists(out)) {
            copier.wait_idle();
            if (copier.failed()) break;
        }
        auto writer = platform::FileWriter::create(out);
        if (!writer) return fail(writer.error().text());
        copier.submit(Job{i, std::move(*entry), std::move(out), std::move(*writer)});
    }
    return copier.finish();
}

}  // namespace

std::optional<std::string> unpack_package(const std::string& package, const std::string& staging,
                                          UnpackOptions options) {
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

    std::set<std::string> folders;
    if (auto error = unpack_entries(*archive, staging, options.flush, folders)) return error;
    if (options.flush) {
        folders.insert(staging);
        for (const auto& folder : folders) {
            if (auto flushed = platform::flush_directory(folder); !flushed) return flushed.error().text();
        }
    }
    return std::nullopt;
}

}  // namespace quillmarsh
