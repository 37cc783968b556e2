// A stand-in for curl, started by the tests in curl's place. QM_FAKE_CURL_MODE chooses:
//   record  writes {"args": [...], "stdin": "...", "stdin_kind": "null"|"pipe"|"other"} to QM_FAKE_CURL_LOG, then a 200 answer (of a
//           download when the args hold "-o")
//   flood   QM_FAKE_CURL_MIB MiB on standard error and a body of that size on standard output,
//           interleaved, then exit 0
//   fail    QM_FAKE_CURL_MIB MiB of blanks and then a message on standard error, exit 7
//   say     QM_FAKE_CURL_STDOUT and QM_FAKE_CURL_STDERR as they are, exit QM_FAKE_CURL_EXIT
//   hang    writes its process id to QM_FAKE_CURL_PID, then waits ten minutes
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/stdin_kind.hpp"

using namespace quillmarsh;

namespace {

std::string pattern(std::size_t offset, std::size_t count) {
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t n = offset + i;
        out[i] = n % 64 == 63 ? '\n' : static_cast<char>('a' + n % 26);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = platform::get_env("QM_FAKE_CURL_MODE").value_or("record");
    std::size_t size = std::stoul(platform::get_env("QM_FAKE_CURL_MIB").value_or("1")) << 20;
    if (mode == "record") {
        auto args = platform::process_arguments(argc, argv);
        args.erase(args.begin());
        std::string kind = test::stdin_kind();
        std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        nlohmann::json log = {{"args", args}, {"stdin", input}, {"stdin_kind", kind}};
        std::ofstream(platform::get_env("QM_FAKE_CURL_LOG").value_or("fake-curl.json"), std::ios::binary)
            << log.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        bool download = std::find(args.begin(), args.end(), "-o") != args.end();
        platform::write_standard_output(download ? "200" : "HTTP/1.1 200 OK\r\n\r\n{}\n200");
        return 0;
    }
    if (mode == "say") {
        platform::write_standard_output(platform::get_env("QM_FAKE_CURL_STDOUT").value_or(""));
        platform::write_standard_error(platform::get_env("QM_FAKE_CURL_STDERR").value_or(""));
        return std::stoi(platform::get_env("QM_FAKE_CURL_EXIT").value_or("0"));
    }
    if (mode == "hang") {
        (void)platform::write_file_atomic(platform::get_env("QM_FAKE_CURL_PID").value_or("fake-curl.pid"),
                                          std::to_string(platform::current_process_id()));
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    constexpr std::size_t piece = 64 * 1024;
    if (mode == "flood") {
        platform::write_standard_output("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
        for (std::size_t done = 0; done < size; done += piece) {
            platform::write_standard_error(std::string(piece, 'e'));
            platform::write_standard_output(pattern(done, piece));
        }
        platform::write_standard_output("\n200");
        return 0;
    }
    for (std::size_t done = 0; done < size; done += piece) platform::write_standard_error(std::string(piece, ' '));
    platform::write_standard_error("curl: (7) fake failure after a long wait  \n");
    return 7;
}
