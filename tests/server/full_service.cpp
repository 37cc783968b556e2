/*
 * Connects tests to the local account service: it fetches the root key, builds an API target from
 * it, and prepares accounts. An account is registered through the real endpoint and then confirmed
 * through a test route, so create_account needs both to work in that order.
 */
#include "full_service.hpp"

#include <gtest/gtest.h>

#include "http/http.hpp"
#include "text/unicode_text.hpp"
#include "platform/system.hpp"
#include "server/endpoints.hpp"
#include "service_access.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh::test {

std::string service_root_key() {
    // Fetched once per process. A failed fetch is kept as an empty key too, so later calls do not
    // retry, and the length check below reports it on each call.
    static const std::string key = [] {
        auto answer = http_request("GET", service_url("/_test/root_key"), std::nullopt, std::nullopt, 20);
        if (!answer || answer->status != 200) return std::string();
        return std::string(trim_unicode_whitespace(answer->body));
    }();
    EXPECT_EQ(key.size(), 64u) << "the service gave no root key";
    return key;
}

ServiceTarget service_api_target() { return {service_origin() + "/api/v1", {service_root_key()}}; }

std::string unique_email() {
    std::uint8_t bytes[8];
    platform::secure_random(bytes);
    std::string id;
    append_hex(bytes, id);
    return "user-" + id + "@example.test";
}

bool post_test_route(const std::string& path_and_query) {
    auto answer = http_request("POST", service_url(path_and_query), std::nullopt, std::string("{}"), 20);
    return answer && answer->status >= 200 && answer->status <= 299;
}

// A failed ASSERT returns from this helper but does not stop the calling test.
void create_account(const ServiceTarget& target, const std::string& email, const std::string& password) {
    RegistrationForm form{email, password, "Test User", "DE", {{"terms", "3"}, {"privacy", "2"}}, "en", false};
    auto registered = register_account(form, target);
    ASSERT_TRUE(registered.has_value()) << api_error_text(registered.error());
    ASSERT_TRUE(post_test_route("/_test/verify?email=" + url_encode(email)));
}

}  // namespace quillmarsh::test
