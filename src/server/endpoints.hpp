#pragma once
// Every request the launcher makes of the account service, the request bodies and the device id.
// All operations block; the worker threads call them.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/expected.hpp"
#include "server/api.hpp"
#include "server/records.hpp"
#include "server/service_target.hpp"

namespace quillmarsh {

// One accepted document; on the wire {"id": id, "version": version}.
struct DocVersion {
    std::string id;
    std::string version;
    bool operator==(const DocVersion&) const = default;
};

// What a registration sends.
struct RegistrationForm {
    std::string email;
    std::string password;
    std::string display_name;
    std::string country;  // two upper-case letters
    std::vector<DocVersion> accepted;
    std::string locale;
    bool marketing_opt_in = false;
};

template <class T>
using ApiOutcome = Expected<T, ApiError>;
// Success without a value.
using ApiDone = Expected<void, ApiError>;

// Request bodies; api_request writes their keys in ascending order, which is the wire order.
nlohmann::json doc_versions_to_json(const std::vector<DocVersion>& docs);
nlohmann::json sign_in_body(std::string_view email, std::string_view password, std::string_view device_id);
nlohmann::json refresh_body(std::string_view refresh_token, std::string_view device_id);
nlohmann::json sign_out_body(std::string_view refresh_token);
nlohmann::json password_reset_body(std::string_view email);
nlohmann::json register_body(const RegistrationForm& form);
nlohmann::json accept_terms_body(const std::vector<DocVersion>& accepted, bool marketing_opt_in);

// The device id from device.txt in the data folder, or a new random one written there.
std::string load_or_create_device_id();

// The answer as pretty JSON: two-space indentation, keys in order, no line break at the end.
ApiOutcome<std::string> export_text(const nlohmann::json& answer);
// The "extras" member of an extras answer as a list (missing, or not an object: empty).
ApiOutcome<std::vector<Extra>> extras_from_answer(const nlohmann::json& answer);

// The operations. The last argument says where requests go; the launcher keeps the default.
ApiOutcome<Legal> fetch_legal(const ServiceTarget& target = default_service_target());
ApiOutcome<Tokens> sign_in(std::string_view email, std::string_view password,
                           const ServiceTarget& target = default_service_target());
ApiOutcome<Tokens> refresh_tokens(std::string_view refresh_token,
                                  const ServiceTarget& target = default_service_target());
ApiDone sign_out_remote(std::string_view access_token, std::string_view refresh_token,
                        const ServiceTarget& target = default_service_target());
ApiDone request_password_reset(std::string_view email,
                               const ServiceTarget& target = default_service_target());
ApiDone register_account(const RegistrationForm& form,
                         const ServiceTarget& target = default_service_target());
ApiDone accept_terms(std::string_view access_token, const std::vector<DocVersion>& accepted,
                     bool marketing_opt_in, const ServiceTarget& target = default_service_target());
ApiOutcome<std::vector<Extra>> fetch_extras(std::string_view program_id, std::string_view language,
                                            const std::optional<std::string>& access_token,
                                            const ServiceTarget& target = default_service_target());
ApiOutcome<std::string> fetch_account_export(std::string_view access_token,
                                             const ServiceTarget& target = default_service_target());
ApiOutcome<Control> fetch_control(const ServiceTarget& target = default_service_target());
ApiOutcome<std::vector<AppRelease>> fetch_apps(const std::optional<std::string>& access_token,
                                               const ServiceTarget& target = default_service_target());
ApiOutcome<std::vector<Message>> fetch_messages(std::string_view language,
                                                const ServiceTarget& target = default_service_target());

}  // namespace quillmarsh
