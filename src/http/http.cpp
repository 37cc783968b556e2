#include "http/http.hpp"

#include "http/curl_command.hpp"
#include "http/curl_output.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace quillmarsh {

namespace {

std::optional<std::string> system_curl() { return platform::find_system_program("curl"); }

// Runs curl to its end without a console window, both outputs read at once; it ends with us. The config text goes
// to standard input; without one, standard input is the null device.
platform::IoResult<platform::CapturedOutput> run_curl(const std::string& program, const CurlCommand& command) {
    platform::ProcessOptions options;
    options.program = program;
    options.args = command.args;
    options.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
    // A curl left behind by a killed launcher would go on writing the partial file.
    options.ends_with_us = true;
    std::optional<std::string_view> input;
    if (!command.config.empty()) input = command.config;
    return platform::run_captured(std::move(options), input);
}

}  // namespace

HttpResult http_request_with(const std::string& curl_program, std::string_view method, std::string_view url,
                             const std::optional<std::string>& token, const std::optional<std::string>& body,
                             std::uint32_t timeout_secs) {
    auto command = build_request_command(method, url, token, body, timeout_secs);
    // A command that cannot be built ends here with its own error text, before a process is
    // started.
    if (!command) return unexpected(std::move(command.error()));
    return request_run_result(run_curl(curl_program, *command));
}

DownloadResult http_download_with(const std::string& curl_program, std::string_view url,
                                  const std::optional<std::string>& token, const std::string& dest,
                                  std::uint32_t timeout_secs) {
    // A folder that cannot be made shows up as curl's own error.
    if (std::string folder = platform::parent_path(dest); !folder.empty()) {
        (void)platform::create_directories(folder);
    }
    // The folder is made before the command is built, so it can exist even when the command is
    // refused.
    auto command = build_download_command(url, token, dest, timeout_secs);
    if (!command) return unexpected(std::move(command.error()));
    return download_run_result(run_curl(curl_program, *command));
}

HttpResult http_request(std::string_view method, std::string_view url, const std::optional<std::string>& token,
                        const std::optional<std::string>& body, std::uint32_t timeout_secs) {
    auto curl = system_curl();
    // A missing curl is reported with the same opening text as one that fails to start, followed
    // by the not-found error.
    if (!curl) return unexpected(curl_not_started(platform::not_found_error()));
    return http_request_with(*curl, method, url, token, body, timeout_secs);
}

DownloadResult http_download(std::string_view url, const std::optional<std::string>& token, const std::string& dest,
                             std::uint32_t timeout_secs) {
    auto curl = system_curl();
    if (!curl) return unexpected(curl_not_started(platform::not_found_error()));
    return http_download_with(*curl, url, token, dest, timeout_secs);
}

}  // namespace quillmarsh
