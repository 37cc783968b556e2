/*
 * Pairs the API's base address with the built-in root keys.
 */
#include "server/service_target.hpp"

#include "server/api.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {

ServiceTarget default_service_target() { return {api_url(""), list_root_keys()}; }

}  // namespace quillmarsh
