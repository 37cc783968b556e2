// Times install_release of a 1 GiB package (incompressible stored entries and compressible
// deflated ones) served by the local account service, against curl -o + sha256sum + unzip -q of
// the same file, and unpack_package alone against unzip -q and bsdtar -xf, and flushed as the
// install does it. Reports the install's peak resident memory.
// Usage: install_package [work folder]   (default /tmp/qm-bench-install; the package is kept there
// between runs, everything else is made anew)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account_service.hpp"
#include "http/http.hpp"
#include "install/package_install.hpp"
#include "install/package_unpack.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "server/trust.hpp"
#include "text/unicode_text.hpp"
#include "zip.h"

namespace {

using namespace quillmarsh;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// xorshift bytes: incompressible.
void random_fill(std::vector<unsigned char>& buffer, std::uint64_t& x) {
    // The state x must start non-zero, since shifts and XORs keep a zero at zero. Being a
    // reference, it carries on from call to call, so successive buffers differ although the same
    // function fills them.
    for (auto& b : buffer) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<unsigned char>(x);
    }
}

// Text from a small vocabulary: deflates to about a third.
void text_fill(std::vector<unsigned char>& buffer, std::uint64_t& x) {
    static const char* words[] = {"brush ", "canvas ", "layer ", "stroke ", "pigment ", "quill ",  "marsh ",
                                  "morvia ", "ink ",    "chalk ", "sponge ", "palette\n", "render ", "sketch "};
    // i counts the bytes written so far. Both writes below test it, so the buffer is filled
    // exactly and the last word may be cut short.
    std::size_t i = 0;
    while (i < buffer.size()) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The 14 matches the number of entries in words and has to change with them.
        const char* w = words[x % 14];
        for (const char* p = w; *p && i < buffer.size(); ++p) buffer[i++] = static_cast<unsigned char>(*p);
        // After roughly one word in seven a digit follows. It is drawn from higher bits of the
        // same x, so no further step of the generator is needed: a shifted value of 21 passes the
        // test, 22 does not.
        if (i < buffer.size() && (x >> 20) % 7 == 0) buffer[i++] = static_cast<unsigned char>('0' + (x >> 30) % 10);
    }
}

// Streams one entry into the open archive, a buffer at a time, so an entry of any length needs 1
// MiB of memory here. Only whole buffers are written: 128 MiB takes 128 rounds, while a size that
// is no multiple of 1 MiB would be rounded up.
bool add(zipFile zip, const std::string& name, std::uint64_t size, bool compressible, std::uint64_t& seed) {
    zip_fileinfo info{};
    int method = compressible ? Z_DEFLATED : 0;
    // Method 0 stores the bytes as they are. The final 0 turns the zip64 fields off for this
    // entry, which is enough for the 64 and 128 MiB entries made here but limits an entry to less
    // than 4 GiB.
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, compressible ? 6 : 0, 0) !=
        ZIP_OK) {
        return false;
    }
    std::vector<unsigned char> buffer(1 << 20);
    for (std::uint64_t done = 0; done < size; done += buffer.size()) {
        compressible ? text_fill(buffer, seed) : random_fill(buffer, seed);
        if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(buffer.size())) != ZIP_OK) return false;
    }
    return zipCloseFileInZip(zip) == ZIP_OK;
}

// Builds the archive under a temporary name and renames it once complete. main takes an existing
// file at path as finished and skips this step, so a half-written archive must not appear there.
bool make_package(const std::string& path, const std::string& exe) {
    zipFile zip = zipOpen64((path + ".tmp").c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    // A fixed seed gives the same filler bytes each time the package is made. All entries draw on
    // this one state in turn, so the order of the add calls is part of the content.
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    bool ok = true;
    {
        zip_fileinfo info{};
        auto bytes = platform::read_file(exe);
        // The chain stops at the first failure, and a false ok then skips both loops below.
        ok = bytes && zipOpenNewFileInZip64(zip, "morvia-app.exe", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6,
                                            0) == ZIP_OK &&
             zipWriteInFileInZip(zip, bytes->data(), static_cast<unsigned>(bytes->size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // 896 MiB that cannot shrink, and 1 GiB of text that deflates to about 170 MiB: a package of
    // about 1 GiB.
    for (int i = 0; ok && i < 7; ++i) ok = add(zip, "data/media" + std::to_string(i) + ".bin", 128ull << 20, false, seed);
    for (int i = 0; ok && i < 16; ++i) ok = add(zip, "data/text/part" + std::to_string(i) + ".txt", 64ull << 20, true, seed);
    // Runs after a failure too, because it releases the archive handle. On success it writes the
    // central directory, without which the file is no readable zip, so its result counts as well.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    return ok && platform::rename_path(path + ".tmp", path);
}

// The time includes starting the shell. A failing command is reported on stderr and its time is
// still returned, so a figure is valid only if no such message came with it.
double run_timed(const std::string& command) {
    auto start = Clock::now();
    int rc = std::system(command.c_str());
    double t = seconds_since(start);
    if (rc != 0) std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
    return t;
}

// The install alone, in a child process so that its peak memory is its own.
int install_child(const std::string& release_text, const std::string& root_key) {
    auto release = app_release_from_value(nlohmann::json::parse(release_text));
    if (!release) return 2;
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto start = Clock::now();
    auto outcome = install_release(*release, "morvia-app.exe", std::nullopt, counter, ServiceTarget{"", {root_key}});
    double t = seconds_since(start);
    rusage self{}, children{};
    // The peak for children is that of the largest single child already waited for, not a sum over
    // them. Linux gives both figures in KiB.
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    // main reads this output back: the first line is the installed result or the error text, the
    // second holds seconds, own peak and children's peak. Both ends have to change together.
    std::printf("%s\n%.3f %ld %ld\n", outcome ? outcome->c_str() : outcome.error().c_str(), t, self.ru_maxrss,
                children.ru_maxrss);
    return outcome ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmark starts itself again with these arguments. This test comes first, since
    // otherwise "--install" would be taken for the work folder.
    if (argc == 4 && std::string(argv[1]) == "--install") return install_child(argv[2], argv[3]);
    std::string work = argc > 1 ? argv[1] : "/tmp/qm-bench-install";
    std::string state = platform::join_path(work, "state");
    std::string packages = platform::join_path(state, "packages");
    std::string package = platform::join_path(packages, "bench-1.0.zip");
    (void)platform::create_directories(packages);
    // A package from an earlier run is reused as it is, so after a change to make_package the old
    // file has to be deleted for the change to show.
    if (!platform::is_regular_file(package)) {
        std::printf("making the package ...\n");
        std::fflush(stdout);
        if (!make_package(package, QM_MORVIA_APP_EXE)) {
            std::fprintf(stderr, "the package could not be made\n");
            return 1;
        }
    }
    std::printf("package: %.1f MiB\n", static_cast<double>(platform::file_size(package).value()) / (1 << 20));

    service::AccountService service(service::ServiceOptions{state});
    if (auto error = service.start()) {
        std::fprintf(stderr, "service: %s\n", error->c_str());
        return 1;
    }
    auto key = http_request("GET", service.origin() + "/_test/root_key", std::nullopt, std::nullopt, 20);
    std::string root_key(trim_unicode_whitespace(key ? key->body : ""));
    ServiceTarget target{service.origin() + "/api/v1", {root_key}};

    std::string home = platform::join_path(work, "home");
    (void)platform::remove_tree(home);
    // Set before the child is spawned, so that the install works in the emptied home folder under
    // work instead of the user's own folders.
    platform::set_env("LOCALAPPDATA", platform::join_path(home, "local"));
    platform::set_env("APPDATA", platform::join_path(home, "roaming"));
    platform::set_env("USERPROFILE", home);
    auto doc = fetch_signed_document(target, "apps", "/apps?program=bench", std::nullopt);
    if (!doc) {
        std::fprintf(stderr, "the program list could not be read\n");
        return 1;
    }
    nlohmann::json release = (*doc)["apps"][0];
    std::string url = release["package"]["url"].get<std::string>();

    // The install, in a child.
    std::string self = platform::current_executable_path().value();
    platform::ProcessOptions options;
    options.program = self;
    // With the program's name these make the four arguments that main tests for. The release
    // travels as JSON text and is parsed again in the child.
    options.args = {"--install", release.dump(), root_key};
    options.stdout_mode = platform::Stream::Pipe;
    auto child = platform::spawn_process(options);
    std::string out;
    {
        auto pipe = (*child)->take_stdout();
        std::string buffer(4096, '\0');
        // Reads until the pipe ends, and only then is the child waited for. The other way round, a
        // child that filled the pipe would block while this process waited for it.
        for (;;) {
            auto n = pipe->read(buffer);
            if (!n || *n == 0) break;
            out.append(buffer.data(), *n);
        }
    }
    (*child)->wait();
    double install_s = 0;
    long rss_self = 0, rss_children = 0;
    auto line = out.find('\n');
    // With "/x/app\n12.345 204800 10240\n" the newline is at 6, so parsing starts at 7 and yields
    // 12.345 s, and 204800 KiB prints as 200.0 MiB. If the child printed nothing, the three values
    // stay 0.
    std::sscanf(out.c_str() + (line == std::string::npos ? 0 : line + 1), "%lf %ld %ld", &install_s, &rss_self,
                &rss_children);
    std::printf("install_release: %.2f s (%s), peak resident memory %.1f MiB (its curl: %.1f MiB)\n", install_s,
                out.substr(0, line).c_str(), rss_self / 1024.0, rss_children / 1024.0);

    // The same work by the system's tools.
    std::string copy = platform::join_path(work, "curl.zip");
    std::string tools_dir = platform::join_path(work, "tools-out");
    (void)platform::remove_tree(tools_dir);
    (void)platform::create_directories(tools_dir);
    // This copy also feeds the unpacking measurements further down, so it is removed only at the
    // end.
    double curl_s = run_timed("curl -s -o '" + copy + "' '" + url + "'");
    double sha_s = run_timed("sha256sum '" + copy + "' >/dev/null");
    double unzip_s = run_timed("unzip -q '" + copy + "' -d '" + tools_dir + "'");
    double sum = curl_s + sha_s + unzip_s;
    // Below 1 the install beats the three tools run one after another: 8 s against a sum of 10 s
    // prints 0.80.
    std::printf("curl -o %.2f s + sha256sum %.2f s + unzip -q %.2f s = %.2f s; install / sum = %.2f\n", curl_s, sha_s,
                unzip_s, sum, install_s / sum);

    // Unpacking alone.
    std::string ours = platform::join_path(work, "ours.new");
    auto start = Clock::now();
    // The returned value is an error text, so an empty optional means success.
    auto unpacked = unpack_package(copy, ours);
    double ours_s = seconds_since(start);
    if (unpacked) std::fprintf(stderr, "unpack_package: %s\n", unpacked->c_str());
    (void)platform::remove_tree(tools_dir);
    (void)platform::create_directories(tools_dir);
    // The output folder was emptied again because unzip asks before it overwrites existing files,
    // which would stall the run.
    double unzip2_s = run_timed("unzip -q '" + copy + "' -d '" + tools_dir + "'");
    (void)platform::remove_tree(tools_dir);
    (void)platform::create_directories(tools_dir);
    double bsdtar_s = run_timed("bsdtar -xf '" + copy + "' -C '" + tools_dir + "'");
    std::printf("unpack_package %.2f s, unzip -q %.2f s, bsdtar -xf %.2f s; ours / unzip = %.2f, ours / bsdtar = %.2f\n",
                ours_s, unzip2_s, bsdtar_s, ours_s / unzip2_s, ours_s / bsdtar_s);
    // What the install adds: every file and folder flushed to the disk.
    (void)platform::remove_tree(ours);
    start = Clock::now();
    unpacked = unpack_package(copy, ours, UnpackOptions{.flush = true});
    double flushed_s = seconds_since(start);
    if (unpacked) std::fprintf(stderr, "unpack_package (flushed): %s\n", unpacked->c_str());
    // The cost is the difference between two separate runs: 9.0 s flushed and 6.5 s unflushed give
    // 2.5 s. Variation between the runs is part of it.
    std::printf("unpack_package flushed %.2f s (the flush costs %.2f s)\n", flushed_s, flushed_s - ours_s);

    (void)platform::remove_tree(tools_dir);
    (void)platform::remove_tree(ours);
    (void)platform::remove_tree(home);
    (void)platform::remove_file(copy);
    return 0;
}
