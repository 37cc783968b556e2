// One control request served on an in-memory stream, as from a peer of the same user. Every reply
// must be UTF-8. A "quit" would end the process and is left out.
#include <cstdlib>
#include <filesystem>


#include "fuzz_support.hpp"
#include "main/control.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "text/json_text.hpp"
#include "text/unicode_text.hpp"

namespace {

using namespace quillmarsh;

class MemoryStream : public platform::TcpStream {
public:
    explicit MemoryStream(std::string_view request) : request_(request) {}

    platform::IoResult<std::size_t> receive(std::span<char> buffer) override {
        // In pieces, as a network hands them out.
        std::size_t n = std::min({buffer.size(), request_.size(), std::size_t{1000}});
        std::copy_n(request_.data(), n, buffer.data());
        request_.remove_prefix(n);
        return n;
    }
    platform::IoResult<void> send_all(std::string_view bytes) override {
        reply += bytes;
        return {};
    }
    platform::IoResult<void> shutdown_send() override { return {}; }
    platform::IoResult<void> set_receive_timeout(std::chrono::milliseconds) override { return {}; }
    bool peer_is_same_user() const override { return true; }
    void close() override {}

    std::string reply;

private:
    std::string_view request_;
};

// No program can be found or started: every folder the search and the settings use is empty.
void use_empty_folders() {
    static const bool done = [] {
        auto dir = std::filesystem::temp_directory_path() / ("qm-fuzz-control-" + std::to_string(platform::current_process_id()));
        std::filesystem::create_directories(dir);
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramFiles", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            platform::set_env(name, dir.string());
        }
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    use_empty_folders();
    std::string_view text = fuzz::as_text(data, size);
    if (trim_unicode_whitespace(text) == "quit") return 0;
    MemoryStream stream(text);
    serve_control_connection(stream);
    fuzz::require(is_valid_utf8(stream.reply), "every reply is UTF-8");
    return 0;
}
