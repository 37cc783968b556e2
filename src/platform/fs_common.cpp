#include "platform/fs.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/system.hpp"

namespace quillmarsh::platform {

std::string IoError::text() const {
    if (code == 0) return message;
    return message + " (os error " + std::to_string(code) + ")";
}

std::string join_path(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    char last = base.back();
    if (last == path_separator() || last == '/') return base + name;
    return base + path_separator() + name;
}

static bool is_separator(char c) { return c == '/' || c == path_separator(); }

// On the host "/a/b/" loses its trailing separator, then "b", and the remaining "/a/" becomes
// "/a". For "/a" the rest is "/", a root, and stays whole. A lone "/" gives "", as does a name
// without a separator.
std::string parent_path(const std::string& path) {
    auto end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;  // trailing separators
    while (end > 0 && !is_separator(path[end - 1])) --end;
    if (end == 0) return {};
    std::string parent = path.substr(0, end);
    // Keep a root ("/", "C:\\") whole; drop the separator otherwise.
    if (!is_root_path(parent)) {
        while (parent.size() > 1 && is_separator(parent.back())) parent.pop_back();
    }
    return parent;
}

// Trailing separators are skipped, so "/a/b/" gives "b"; separators alone give "".
std::string file_name(const std::string& path) {
    auto end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    auto start = end;
    while (start > 0 && !is_separator(path[start - 1])) --start;
    return path.substr(start, end - start);
}

// Six random bytes become twelve hex digits. Nothing checks that the name is free, so the caller
// has to create the file exclusively.
std::string temporary_sibling_path(const std::string& path) {
    std::uint8_t salt[6];
    secure_random(salt);
    static const char digits[] = "0123456789abcdef";
    std::string tmp = path + ".tmp";
    for (auto b : salt) {
        tmp += digits[b >> 4];
        tmp += digits[b & 15];
    }
    return tmp;
}

namespace {

// -1: the platform's own answer; 0 or 1: a test's.
std::atomic<int> names_ignore_case_override{-1};

struct RenameFaults {
    std::mutex lock;
    std::vector<int> failing;  // numbers of the calls still to come
    int calls = 0;
    IoError error;
};

RenameFaults& rename_faults() {
    static RenameFaults faults;
    return faults;
}

}  // namespace

bool names_ignore_case() {
    int value = names_ignore_case_override.load();
    if (value >= 0) return value == 1;
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

void set_names_ignore_case(std::optional<bool> value) {
    names_ignore_case_override.store(value ? (*value ? 1 : 0) : -1);
}

void fail_renames(std::vector<int> failing, IoError error) {
    auto& faults = rename_faults();
    std::lock_guard guard(faults.lock);
    faults.failing = std::move(failing);
    faults.calls = 0;
    faults.error = std::move(error);
}

std::optional<IoError> injected_rename_failure() {
    auto& faults = rename_faults();
    std::lock_guard guard(faults.lock);
    if (faults.failing.empty()) return std::nullopt;
    int call = ++faults.calls;
    auto found = std::find(faults.failing.begin(), faults.failing.end(), call);
    if (found == faults.failing.end()) return std::nullopt;
    faults.failing.erase(found);
    return faults.error;
}

// -1 marks an empty reader, so the moved-from object closes nothing.
FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

FileReader::~FileReader() { close(); }

}  // namespace quillmarsh::platform
