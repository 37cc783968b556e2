// Canned answers and faults for tests. Each switch is a query parameter of the request itself, so
// tests that share one service (the Windows tests reach the host's) never disturb each other.
//
//   /_test/answer    status=N, header="Name: value" (repeatable), body=TEXT, delay_ms=N,
//                    nested=N (the body inside N levels of JSON arrays)
//   /_test/echo      the request itself as JSON: method, path, headers, body_hex
//   /_test/large     bytes=N: a body of N pattern bytes (see pattern_byte)
//   /_test/redirect  to=PATH, status=3xx
//   /_test/slow      bytes=N, chunk=N, pause_ms=N: pattern bytes streamed in pieces
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "routes.hpp"

namespace quillmarsh::service {

namespace {

constexpr std::size_t MAX_TEST_BODY = 64u << 20;

// Byte `i` of the generated bodies: the letters a to z over and over, a line feed every 64th byte.
char pattern_byte(std::size_t i) { return i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26); }

std::string pattern_bytes(std::size_t offset, std::size_t count) {
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i) out[i] = pattern_byte(offset + i);
    return out;
}

// A decimal query parameter in [low, high]; `fallback` when absent, none when it does not read.
std::optional<long long> number_param(const httplib::Request& req, const char* name, long long fallback,
                                      long long low, long long high) {
    if (!req.has_param(name)) return fallback;
    const std::string text = req.get_param_value(name);
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return std::nullopt;
    }
    long long value = std::stoll(text);
    if (value < low || value > high) return std::nullopt;
    return value;
}

void bad_switch(httplib::Response& res, const char* name) {
    send_error(res, 400, "bad_test_switch", std::string("The test switch \"") + name + "\" is not valid.");
}

void answer(const httplib::Request& req, httplib::Response& res, ServiceState& state) {
    auto status = number_param(req, "status", 200, 200, 599);
    if (!status) return bad_switch(res, "status");
    auto delay = number_param(req, "delay_ms", 0, 0, 600000);
    if (!delay) return bad_switch(res, "delay_ms");
    if (*delay > 0 && !state.pause(std::chrono::milliseconds(*delay))) return;
    for (std::size_t i = 0, n = req.get_param_value_count("header"); i < n; ++i) {
        std::string line = req.get_param_value("header", i);
        auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return bad_switch(res, "header");
        std::string value = line.substr(colon + 1);
        if (value.starts_with(' ')) value.erase(0, 1);  // the server writes "Name: value" itself
        res.set_header(line.substr(0, colon).c_str(), value);
    }
    auto nested = number_param(req, "nested", 0, 0, 10000000);
    if (!nested) return bad_switch(res, "nested");
    auto levels = static_cast<std::size_t>(*nested);
    res.status = static_cast<int>(*status);
    res.set_content(std::string(levels, '[') + req.get_param_value("body") + std::string(levels, ']'),
                    "application/json");
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

void echo(const httplib::Request& req, httplib::Response& res, ServiceState&) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : req.headers) {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        headers[key].push_back(value);
    }
    nlohmann::json reply = {{"method", req.method},
                            {"path", req.path},
                            {"headers", headers},
                            {"body_hex", hex(req.body)},
                            {"body_size", req.body.size()}};
    res.set_content(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void large(const httplib::Request& req, httplib::Response& res, ServiceState&) {
    auto bytes = number_param(req, "bytes", 0, 0, MAX_TEST_BODY);
    if (!bytes) return bad_switch(res, "bytes");
    res.set_content(pattern_bytes(0, static_cast<std::size_t>(*bytes)), "application/octet-stream");
}

void redirect(const httplib::Request& req, httplib::Response& res, ServiceState&) {
    auto status = number_param(req, "status", 302, 300, 399);
    if (!status) return bad_switch(res, "status");
    std::string to = req.get_param_value("to");
    if (!to.starts_with('/')) return bad_switch(res, "to");
    res.set_redirect(to, static_cast<int>(*status));
    res.set_content("{}", "application/json");
}

void slow(const httplib::Request& req, httplib::Response& res, ServiceState& state) {
    auto bytes = number_param(req, "bytes", 0, 0, MAX_TEST_BODY);
    if (!bytes) return bad_switch(res, "bytes");
    auto chunk = number_param(req, "chunk", 1024, 1, MAX_TEST_BODY);
    if (!chunk) return bad_switch(res, "chunk");
    auto pause = number_param(req, "pause_ms", 50, 0, 60000);
    if (!pause) return bad_switch(res, "pause_ms");
    auto piece = static_cast<std::size_t>(*chunk);
    auto wait = std::chrono::milliseconds(*pause);
    res.set_content_provider(static_cast<std::size_t>(*bytes), "application/octet-stream",
                             [piece, wait, &state](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (offset > 0 && !state.pause(wait)) return false;
                                 std::string data = pattern_bytes(offset, std::min(piece, length));
                                 return sink.write(data.data(), data.size());
                             });
}

}  // namespace

std::vector<Route> test_routes() {
    return {
        {"*", "/_test/answer", answer},
        {"*", "/_test/echo", echo},
        {"GET", "/_test/large", large},
        {"*", "/_test/redirect", redirect},
        {"GET", "/_test/slow", slow},
    };
}

}  // namespace quillmarsh::service
