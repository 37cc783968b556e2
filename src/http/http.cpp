#include "http/http.hpp"

#include "http/curl_command.hpp"
#include "http/curl_output.hpp"
#include "main/unicode_text.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace quillmarsh {

namespace {

const char* const NOT_STARTED = "curl could not be started: ";

std::optional<std::string> system_curl() { return platform::find_system_program("curl"); }

std::string not_found() { return std::string(NOT_STARTED) + "the program was not found"; }

std::string trimmed_text(std::string_view bytes) {
    std::string text = utf8_lossy(bytes);
    return std::string(trim_unicode_whitespace(text));
}

// Runs curl to its end without a console window, the config text on standard input, both
// outputs read at once.
platform::IoResult<platform::CapturedOutput> run_curl(const std::string& program, const CurlCommand& command) {
    platform::ProcessOptions options;
    options.program = program;
    options.args = command.args;
    options.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
    return platform::run_captured(std::move(options), command.config);
}

}  // namespace

HttpResult http_request_with(const std::string& curl_program, std::string_view method, std::string_view url,
                             const std::optional<std::string>& token, const std::optional<std::string>& body,
                             std::uint32_t timeout_secs) {
    auto command = build_request_command(method, url, token, body, timeout_secs);
    if (!command) return unexpected(std::move(command.error()));
    auto run = run_curl(curl_program, *command);
    if (!run) return unexpected(NOT_STARTED + run.error().text());
    if (run->exit_code != 0) {
        std::string text = trimmed_text(run->stderr_bytes);
        return unexpected(text.empty() ? std::string("the server could not be reached") : std::move(text));
    }
    return parse_request_output(run->stdout_bytes);
}

DownloadResult http_download_with(const std::string& curl_program, std::string_view url,
                                  const std::optional<std::string>& token, const std::string& dest,
                                  std::uint32_t timeout_secs) {
    // A folder that cannot be made shows up as curl's own error.
    if (std::string folder = platform::parent_path(dest); !folder.empty()) {
        (void)platform::create_directories(folder);
    }
    auto command = build_download_command(url, token, dest, timeout_secs);
    if (!command) return unexpected(std::move(command.error()));
    auto run = run_curl(curl_program, *command);
    if (!run) return unexpected(NOT_STARTED + run.error().text());
    if (run->exit_code != 0) {
        std::string text = trimmed_text(run->stderr_bytes);
        return unexpected(text.empty() ? std::string("the download failed") : std::move(text));
    }
    auto status = parse_status_text(run->stdout_bytes);
    if (!status) return unexpected(std::string("the download has no status"));
    return *status;
}

HttpResult http_request(std::string_view method, std::string_view url, const std::optional<std::string>& token,
                        const std::optional<std::string>& body, std::uint32_t timeout_secs) {
    auto curl = system_curl();
    if (!curl) return unexpected(not_found());
    return http_request_with(*curl, method, url, token, body, timeout_secs);
}

DownloadResult http_download(std::string_view url, const std::optional<std::string>& token, const std::string& dest,
                             std::uint32_t timeout_secs) {
    auto curl = system_curl();
    if (!curl) return unexpected(not_found());
    return http_download_with(*curl, url, token, dest, timeout_secs);
}

}  // namespace quillmarsh
