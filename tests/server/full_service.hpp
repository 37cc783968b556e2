#pragma once
// The local account service's API as the launcher meets it, checked with the service's own root
// key, and its test routes for accounts.
#include <string>

#include "server/service_target.hpp"

namespace quillmarsh::test {

// The service's root public key, asked of its test route.
std::string service_root_key();
// {origin + "/api/v1", {the service's root key}}
ServiceTarget service_api_target();
// An address no other test uses.
std::string unique_email();
// POST to a test route of the service (path and query); true for a 2xx answer.
bool post_test_route(const std::string& path_and_query);
// A new, confirmed account with the current terms accepted.
void create_account(const ServiceTarget& target, const std::string& email, const std::string& password);

}  // namespace quillmarsh::test
