#pragma once
// The service's routes: one table of method, path pattern and handler per area.
#include <functional>
#include <httplib.h>
#include <string>
#include <vector>

#include "state.hpp"

namespace quillmarsh::service {

using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&, ServiceState&)>;

struct Route {
    std::string method;   // "GET", "POST", or "*" for both
    std::string pattern;  // a regular expression over the whole path
    RouteHandler handler;
};

// Routes under /_test/ that give canned answers and faults, selected per request by the query.
std::vector<Route> test_routes();

// An error answer of the service: {"error": code, "message": message}.
void send_error(httplib::Response& res, int status, const std::string& code, const std::string& message);

}  // namespace quillmarsh::service
