#pragma once
// The worker threads of the server client, the result messages they send to the GUI thread, and
// the account data export.
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/expected.hpp"
#include "server/channel.hpp"
#include "server/endpoints.hpp"
#include "server/records.hpp"

namespace quillmarsh {

// A finished user text on success or on failure.
using UserTextOutcome = Expected<std::string, std::string>;

struct LegalLoaded {
    ApiOutcome<Legal> result;
};
struct SignInDone {
    ApiOutcome<Tokens> result;
};
struct RefreshDone {
    ApiOutcome<Tokens> result;
};
struct RegisterDone {
    ApiDone result;
};
struct PasswordResetDone {
    ApiDone result;
};
struct TermsAcceptDone {
    ApiDone result;
};
struct ControlLoaded {
    ApiOutcome<Control> result;
};
struct MessagesLoaded {
    ApiOutcome<std::vector<Message>> result;
};
struct AppsLoaded {
    ApiOutcome<std::vector<AppRelease>> result;
};
struct InstallDone {
    UserTextOutcome outcome;  // the result line or the error text
    std::string app_id;
};
struct ExportDone {
    UserTextOutcome result;  // the saved file's path, or the error text
};
struct ExtrasLoaded {
    ApiOutcome<std::vector<Extra>> result;
};
struct ExtraDownloadDone {
    UserTextOutcome result;  // the saved file's path, or the error text
};

// One message on the result channel.
using WorkerResult =
    std::variant<LegalLoaded, SignInDone, RefreshDone, RegisterDone, PasswordResetDone, TermsAcceptDone,
                 ControlLoaded, MessagesLoaded, AppsLoaded, InstallDone, ExportDone, ExtrasLoaded,
                 ExtraDownloadDone>;

using ResultSender = Sender<WorkerResult>;
using ResultReceiver = Receiver<WorkerResult>;

inline constexpr std::string_view EXPORT_FILE_NAME = "quillmarsh-datenauskunft.json";

// Runs a worker body on a new detached thread; the body owns what it was given.
template <class F>
void start_worker(F&& body) {
    std::thread(std::forward<F>(body)).detach();
}

// Worker bodies: each runs its request, sends its one message (a send into a closed channel is
// dropped) and returns. The last argument says where requests go; the launcher keeps the default.
void legal_worker(ResultSender tx, const ServiceTarget& target = default_service_target());
void sign_in_worker(std::string email, std::string password, ResultSender tx,
                    const ServiceTarget& target = default_service_target());
void refresh_worker(std::string refresh_token, ResultSender tx,
                    const ServiceTarget& target = default_service_target());
void register_worker(RegistrationForm form, ResultSender tx,
                     const ServiceTarget& target = default_service_target());
void password_reset_worker(std::string email, ResultSender tx,
                           const ServiceTarget& target = default_service_target());
void accept_terms_worker(std::string access_token, std::vector<DocVersion> accepted, ResultSender tx,
                         const ServiceTarget& target = default_service_target());
void control_worker(ResultSender tx, const ServiceTarget& target = default_service_target());
void messages_worker(ResultSender tx, const ServiceTarget& target = default_service_target());
void apps_worker(ResultSender tx, const ServiceTarget& target = default_service_target());
void apps_with_token_worker(std::string access_token, ResultSender tx,
                            const ServiceTarget& target = default_service_target());
void extras_worker(std::string access_token, ResultSender tx,
                   const ServiceTarget& target = default_service_target());
void export_worker(std::string access_token, ResultSender tx,
                   const ServiceTarget& target = default_service_target());
// Sends nothing: the outcome of a sign-out at the service is dropped.
void sign_out_worker(std::string access_token, std::string refresh_token,
                     const ServiceTarget& target = default_service_target());

// Starts export_worker on a new detached thread with a clone of `tx` and returns at once.
void start_export_worker(const ResultSender& tx, std::string access_token,
                         ServiceTarget target = default_service_target());

// The user's Downloads folder when it exists, else the profile folder (USERPROFILE, or "."
// without it).
std::string downloads_folder();
// downloads_folder() followed by EXPORT_FILE_NAME.
std::string export_file_path();

}  // namespace quillmarsh
