#pragma once
// The service's API under /api/v1, as the launcher speaks it: sign-in, refresh, sign-out,
// password reset, registration, terms and their acceptance, the signed control document,
// program list and news, extras, the account export, and the downloads those name.
//
// Fault switches for tests, as query parameters of a request or per kind for the whole service
// (POST /_test/faults?kind=K&...; kind=K&clear=1; clear_all=1). Kinds: control, apps, messages,
// legal, login, refresh, logout, forgot, register, accept, extras, export.
//   status=N       answer with that status (an error object as body)
//   delay_ms=N     wait before answering
//   Signed documents only:
//   fault=lower_seq | expired | cert_not_yet_valid | cert_expired | wrong_scope | revoked_key |
//         bad_signature | not_json | kill_switch          (repeatable)
//   seq=N, signer=1|2, revoke=KEY_ID (repeatable)
//   Downloads named by the program list (apps) or the control document's newer launcher:
//   program=ID, version=V         list only that program, at that version
//   fault=wrong_size | wrong_digest | bad_release_signature | other_scope (a certificate for
//         another program) | damaged_package (one byte changed) | slow_package | zip_slip (an
//         entry named ../escaped.txt) | no_exe (every entry moved into app/)
//   package_status=N (401, 404, 500 ...), package_pause_ms=N (the pause of slow_package)
//   Control only: fault=launcher_update names launcher 0.1.10 with its installer (so does a file
//   "launcher-update" in the state folder).
// Other test routes: GET /_test/root_key, POST /_test/verify?email=E,
// POST /_test/package?id=ID&version=V&exe=PATH&filler=N (the sample package of a program),
// POST /_test/pending_terms?email=E (the account must accept the terms again).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "routes.hpp"

namespace quillmarsh::service {

class ApiBackend;

struct ApiOptions {
    std::string state_dir;
    bool demo_pending_terms = false;  // the demo account must accept the terms again
    std::optional<std::string> demo_display_name{};  // the demo account's display name from now on
};

// Opens the state folder (keys, accounts, demo account); the error text when that fails.
std::optional<std::string> open_api_backend(const ApiOptions& options, std::shared_ptr<ApiBackend>& out);

std::vector<Route> api_routes(std::shared_ptr<ApiBackend> backend);

// The root public key in hex, for --print-root-key.
std::string api_root_public_key(const ApiBackend& backend);

}  // namespace quillmarsh::service
