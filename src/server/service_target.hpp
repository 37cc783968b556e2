#pragma once
// Where the server client's requests go and which root keys check the signed documents. The
// launcher always uses default_service_target(); tests and tools aim at a local service.
#include <string>
#include <vector>

namespace quillmarsh {

struct ServiceTarget {
    std::string api_base;                // API_ORIGIN + "/api/v1"; a request's URL is this + its path
    std::vector<std::string> root_keys;  // the non-empty built-in root keys
};

ServiceTarget default_service_target();

}  // namespace quillmarsh
