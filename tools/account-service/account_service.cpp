/*
 * Puts the local HTTP service together: it gathers the routes, binds them to one shared state and
 * runs the server on its own thread. start() makes the state folder, opens the backend, registers
 * the routes and binds the port before it starts the thread, so a failure reported along the way
 * leaves no thread running. stop() first tells the state that the end has come, then stops the
 * server and joins the thread; the destructor takes the same path.
 */
#include "account_service.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "api_routes.hpp"
#include "routes.hpp"

namespace quillmarsh::service {

void send_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", code}, {"message", message}}.dump(), "application/json");
}

namespace {

// Every route of the service, in the order they are tried; the last one answers the rest.
std::vector<Route> all_routes(std::shared_ptr<ApiBackend> api) {
    std::vector<Route> routes = test_routes();
    for (Route& route : api_routes(std::move(api))) routes.push_back(std::move(route));
    // The server tries handlers in the order of registration, so the catch-all has to stay last;
    // placed earlier it would answer 404 for the routes behind it.
    routes.push_back({"*", ".*", [](const httplib::Request&, httplib::Response& res, ServiceState&) {
                          send_error(res, 404, "not_found", "There is no such endpoint.");
                      }});
    return routes;
}

}  // namespace

// Members are initialised in the order of declaration, so options must stand before state, which
// reads options.state_dir.
struct AccountService::Impl {
    explicit Impl(ServiceOptions o) : options(std::move(o)), state(options.state_dir) {}
    ServiceOptions options;
    ServiceState state;
    std::shared_ptr<ApiBackend> api;
    httplib::Server server;
    std::thread thread;
    std::uint16_t port = 0;
};

AccountService::AccountService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

AccountService::~AccountService() { stop(); }

std::optional<std::string> AccountService::start() {
    if (impl_->thread.joinable()) return std::string("the service runs already");
    std::error_code ec;
    if (!impl_->options.state_dir.empty()) std::filesystem::create_directories(impl_->options.state_dir, ec);
    if (ec) return "the state folder cannot be made: " + ec.message();

    auto& server = impl_->server;
    if (auto error = open_api_backend(
            {impl_->options.state_dir, impl_->options.demo_pending_terms, impl_->options.demo_display_name}, impl_->api)) {
        return *error;
    }
    for (const Route& route : all_routes(impl_->api)) {
        // The handler is copied into the lambda because the route list is a temporary that ends
        // with this loop. The state is captured by reference; it lives in Impl beside the server.
        auto handler = [&state = impl_->state, h = route.handler](const httplib::Request& req,
                                                                    httplib::Response& res) { h(req, res, state); };
        if (route.method == "GET" || route.method == "*") server.Get(route.pattern, handler);
        if (route.method == "POST" || route.method == "*") server.Post(route.pattern, handler);
    }

    int port = impl_->options.port;
    if (port == 0) {
        port = server.bind_to_any_port(impl_->options.host);
        if (port <= 0) return "no free port on " + impl_->options.host;
    } else if (!server.bind_to_port(impl_->options.host, port)) {
        return "the port " + std::to_string(port) + " on " + impl_->options.host + " cannot be bound";
    }
    impl_->port = static_cast<std::uint16_t>(port);
    // The socket listens from here on; the accept loop runs on its own thread.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    return std::nullopt;
}

void AccountService::stop() {
    if (!impl_ || !impl_->thread.joinable()) return;
    // This goes first so that answers waiting in a delay can end; otherwise the join below could
    // last as long as the longest of them.
    impl_->state.begin_stopping();
    impl_->server.stop();
    impl_->thread.join();
}

std::uint16_t AccountService::port() const { return impl_->port; }

std::string AccountService::origin() const {
    return "http://" + impl_->options.host + ":" + std::to_string(impl_->port);
}

}  // namespace quillmarsh::service
