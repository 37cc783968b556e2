/*
 * Turns each server request into one message for the GUI thread. The arguments go into a fetch or
 * account call, its outcome is wrapped in the message type for that request, and the message
 * travels through the sender as a WorkerResult. Success and failure take the same path, so the
 * receiver has to look into the outcome. The export also writes the answer to a file, and
 * start_export_worker puts that whole job on a thread.
 */
#include "server/workers.hpp"

#include "lang/lang.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace quillmarsh {

void legal_worker(ResultSender tx, const ServiceTarget& target) {
    tx.send(LegalLoaded{fetch_legal(target)});
}

void sign_in_worker(std::string email, std::string password, ResultSender tx, const ServiceTarget& target) {
    tx.send(SignInDone{sign_in(email, password, target)});
}

// Carries Tokens just as SignInDone does; the separate message type is what lets the receiver tell
// a renewal from a sign-in.
void refresh_worker(std::string refresh_token, ResultSender tx, const ServiceTarget& target) {
    tx.send(RefreshDone{refresh_tokens(refresh_token, target)});
}

void register_worker(RegistrationForm form, ResultSender tx, const ServiceTarget& target) {
    tx.send(RegisterDone{register_account(form, target)});
}

void password_reset_worker(std::string email, ResultSender tx, const ServiceTarget& target) {
    tx.send(PasswordResetDone{request_password_reset(email, target)});
}

void accept_terms_worker(std::string access_token, std::vector<DocVersion> accepted, ResultSender tx,
                         const ServiceTarget& target) {
    tx.send(TermsAcceptDone{accept_terms(access_token, accepted, false, target)});
}

void control_worker(ResultSender tx, const ServiceTarget& target) {
    tx.send(ControlLoaded{fetch_control(target)});
}

void messages_worker(ResultSender tx, const ServiceTarget& target) {
    // The news are always asked for in English.
    tx.send(MessagesLoaded{fetch_messages("en", target)});
}

void apps_worker(ResultSender tx, const ServiceTarget& target) {
    tx.send(AppsLoaded{fetch_apps(std::nullopt, target)});
}

// Posts the same AppsLoaded as apps_worker, so the type does not tell the receiver whether a token
// was used.
void apps_with_token_worker(std::string access_token, ResultSender tx, const ServiceTarget& target) {
    tx.send(AppsLoaded{fetch_apps(std::move(access_token), target)});
}

void extras_worker(std::string access_token, ResultSender tx, const ServiceTarget& target) {
    // The interface language as it is when the worker runs.
    const char* language = UI_GERMAN.load(std::memory_order_relaxed) ? "de" : "en";
    tx.send(ExtrasLoaded{fetch_extras("morvia", language, std::move(access_token), target)});
}

void export_worker(std::string access_token, ResultSender tx, const ServiceTarget& target) {
    auto text = fetch_account_export(access_token, target);
    // An API error ends the job before a path is worked out or a file is touched. ExportDone
    // carries text on both sides, so the error is put into words here.
    if (!text) {
        tx.send(ExportDone{unexpected(api_error_text(text.error()))});
        return;
    }
    std::string path = export_file_path();
    // An earlier export is overwritten; no folder is made.
    if (auto written = platform::write_file(path, *text); !written) {
        tx.send(ExportDone{unexpected(translate_format("The data could not be saved: {}", {written.error().text()}))});
        return;
    }
    tx.send(ExportDone{std::move(path)});
}

void sign_out_worker(std::string access_token, std::string refresh_token, const ServiceTarget& target) {
    (void)sign_out_remote(access_token, refresh_token, target);
}

void start_export_worker(const ResultSender& tx, std::string access_token, ServiceTarget target) {
    // The closure owns its sender and target because export_worker takes the target by reference
    // and the detached thread may outlive the caller. It is mutable so that the token can be moved
    // out.
    start_worker([tx, token = std::move(access_token), target = std::move(target)]() mutable {
        export_worker(std::move(token), tx, target);
    });
}

std::string downloads_folder() {
    std::string base = platform::get_env_unicode("USERPROFILE").value_or(".");
    std::string candidate = platform::join_path(base, "Downloads");
    // A plain file named Downloads fails this test too, and the base folder is used.
    return platform::is_directory(candidate) ? candidate : base;
}

std::string export_file_path() { return platform::join_path(downloads_folder(), std::string(EXPORT_FILE_NAME)); }

}  // namespace quillmarsh
