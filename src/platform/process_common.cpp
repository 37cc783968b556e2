/*
 * Runs a child to its end while three threads feed its input and collect its two outputs. The
 * calling thread alone waits for the process and applies the time limit, then joins the threads.
 * The readers append straight into the result, so it is returned only after those joins.
 */
#include <thread>

#include "platform/process.hpp"

namespace quillmarsh::platform {

namespace {

void drain(Pipe* pipe, std::string& out) {
    if (!pipe) return;
    char buffer[65536];
    // A read error ends the loop just like the end of the stream, and the bytes read before it are
    // kept.
    for (;;) {
        auto n = pipe->read(buffer);
        if (!n || *n == 0) break;
        out.append(buffer, *n);
    }
}

}  // namespace

IoResult<CapturedOutput> run_captured(ProcessOptions options, std::optional<std::string_view> input,
                                      std::optional<std::chrono::milliseconds> time_limit) {
    options.stdin_mode = input ? Stream::Pipe : Stream::Null;
    options.stdout_mode = Stream::Pipe;
    options.stderr_mode = Stream::Pipe;
    auto spawned = spawn_process(options);
    if (!spawned) {
        IoError error = spawned.error();
        error.not_started = true;
        return unexpected(std::move(error));
    }
    std::unique_ptr<Process> process = std::move(*spawned);

    CapturedOutput result;
    std::unique_ptr<Pipe> in = process->take_stdin();
    std::unique_ptr<Pipe> out = process->take_stdout();
    std::unique_ptr<Pipe> err = process->take_stderr();
    std::string input_copy(input.value_or(std::string_view()));
    // Each stream has its own thread, so a child that fills one pipe never blocks on another.
    std::thread writer([&] {
        if (!in) return;
        in->write_all(input_copy);
        // Tells the child that its input has ended; a child that reads to the end would otherwise
        // go on waiting.
        in->close();
    });
    std::thread err_reader([&] { drain(err.get(), result.stderr_bytes); });
    std::thread out_reader([&] { drain(out.get(), result.stdout_bytes); });

    std::optional<int> code;
    if (time_limit) {
        code = process->wait_for(*time_limit);
        if (!code) {
            result.timed_out = true;
            process->terminate(1);
        }
    }
    // After a termination this wait collects the exit code, so the result has one on both paths.
    if (!code) code = process->wait();
    result.exit_code = *code;
    out_reader.join();
    err_reader.join();
    writer.join();
    if (auto error = process->wait_error()) return unexpected(std::move(*error));
    return result;
}

}  // namespace quillmarsh::platform
