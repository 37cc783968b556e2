/*
 * Turns the answers of the background workers into changes of AppCore, the session and the screen
 * being shown. handle_worker_results empties the queue, and the visitor Apply picks the overload
 * for each answer's type. Sign-in and refresh share one path on success but not on failure: a
 * failed sign-in shows an error, while a failed refresh may carry on offline. Status texts and
 * finished installs go back to the caller as notices. Changes to a held session are followed by
 * save_session, so memory and store stay in step.
 */
#include "ui/results.hpp"

#include <algorithm>

#include "install/version_probe.hpp"
#include "lang/lang.hpp"
#include "main/constants.hpp"
#include "server/api.hpp"
#include "server/session.hpp"
#include "server/starts_blocked.hpp"

namespace quillmarsh {

namespace {

// A clock before 1970 counts as 0; converted to unsigned directly, a negative time would become a
// huge one.
std::uint64_t now_seconds() { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, ui_services().now())); }

// Sign-in and refresh answers alike.
void apply_signed_in(AppCore& core, const Tokens& tokens, std::vector<Notice>& notices) {
    // The time stored here is the last contact, so every successful sign-in or refresh restarts
    // the offline period that apply_refresh_failure measures.
    Session session{tokens.refresh_token, tokens.access_token, tokens.account, now_seconds()};
    SESSION.replace(std::move(session));
    save_session();
    core.error.clear();
    core.password.clear();
    core.offline = false;
    // Both requests go out even when terms are still pending; their answers come through the same
    // queue in a later pass.
    ui_services().apps_with_token(tokens.access_token, core.results_tx);
    ui_services().extras(tokens.access_token, core.results_tx);
    // Pending terms take precedence over the main screen, and the "Signed in as" notice is left
    // out in that case.
    if (!tokens.account.legal_pending.empty()) {
        core.pending_docs = legal_docs_to_rows(tokens.account.legal_pending);
        core.screen = Screen::Terms;
        return;
    }
    core.screen = Screen::Main;
    notices.push_back({Notice::Kind::StatusText, translate_format("Signed in as {}", {tokens.account.display_name})});
}

// Only a transport error can keep the sign-in, and only within the grace period. A last contact 10
// days ago (864000 seconds) leads to the main screen offline; 31 days (2678400) ends the session.
// Exactly 30 days still passes. Any other error ends the session at once.
void apply_refresh_failure(AppCore& core, const ApiError& error) {
    std::uint64_t now = now_seconds();
    auto snapshot = session_snapshot();
    if (error.transport() && snapshot) {
        // A last contact in the future counts as no time passed, however far ahead it lies.
        std::uint64_t last = snapshot->last_online;
        std::uint64_t passed = now > last ? now - last : 0;
        if (passed <= static_cast<std::uint64_t>(OFFLINE_GRACE_SECS)) {
            core.offline = true;
            core.screen = Screen::Main;
            return;
        }
    }
    clear_session();
    // A refusal by the service leaves the error empty, so the sign-in screen opens without a
    // message.
    core.error = error.transport()
                     ? translate_format("{} Connect to the internet and sign in again.", {api_error_text(error)})
                     : std::string();
    core.screen = Screen::SignIn;
    // Registration can be reached from the sign-in screen, and its form needs the documents.
    ui_services().legal(core.results_tx);
}

void apply_terms_accepted(AppCore& core) {
    auto snapshot = session_snapshot();
    if (!snapshot) {
        core.screen = Screen::Main;
        return;
    }
    Account account = snapshot->account;
    account.legal_pending.clear();
    std::uint64_t now = now_seconds();
    SESSION.modify([&](std::optional<Session>& held) {
        // The session may have been cleared since the snapshot was taken; it must not be brought
        // back here.
        if (!held) return;
        held->account = account;
        held->last_online = now;
    });
    save_session();
    core.screen = Screen::Main;
}

// std::visit needs an overload for every alternative, so a new result type does not compile until
// it is handled here. The overloads take non-const references so that they can move the payload
// out.
struct Apply {
    AppCore& core;
    std::vector<Notice>& notices;

    void status(std::string text) { notices.push_back({Notice::Kind::StatusText, std::move(text)}); }

    void operator()(LegalLoaded& r) {
        if (!r.result) {
            core.error = api_error_text(r.result.error());
            return;
        }
        // Rows that already exist are kept, so a second load does not wipe the user's ticks. This
        // has to come before the move below, which empties the documents.
        if (core.pending_docs.empty()) core.pending_docs = legal_docs_to_rows(r.result->documents);
        core.legal = std::move(*r.result);
    }
    void operator()(SignInDone& r) {
        if (r.result) apply_signed_in(core, *r.result, notices);
        else core.error = api_error_text(r.result.error());
    }
    void operator()(RefreshDone& r) {
        if (r.result) apply_signed_in(core, *r.result, notices);
        else apply_refresh_failure(core, r.result.error());
    }
    void operator()(RegisterDone& r) {
        if (r.result) {
            core.error.clear();
            core.screen = Screen::CheckMail;
        } else {
            core.error = api_error_text(r.result.error());
        }
    }
    // Both outcomes land in core.info. The success text leaves open whether the address has an
    // account.
    void operator()(PasswordResetDone& r) {
        core.info = r.result ? translate("If there is an account with this address, a mail to reset the password is on its way.")
                             : api_error_text(r.result.error());
    }
    void operator()(TermsAcceptDone& r) {
        if (r.result) apply_terms_accepted(core);
        else core.error = api_error_text(r.result.error());
    }
    void operator()(ControlLoaded& r) {
        // A failed load keeps the previous control document and the previous block on starts; only
        // a transport error also marks the launcher offline.
        if (!r.result) {
            if (r.result.error().transport()) core.offline = true;
            return;
        }
        set_starts_blocked_reason(starts_blocked_reason_for(*r.result));
        core.control = std::move(*r.result);
    }
    void operator()(MessagesLoaded& r) {
        if (r.result) core.messages = std::move(*r.result);
    }
    void operator()(AppsLoaded& r) {
        if (r.result) core.releases = std::move(*r.result);
    }
    void operator()(InstallDone& r) {
        // Cleared on success and failure alike, so no finished download stays on display.
        core.download.reset();
        if (r.outcome) {
            status(std::move(*r.outcome));
            // The text of this kind of notice is the program's id, not a message to show.
            notices.push_back({Notice::Kind::ProgramInstalled, r.app_id});
        } else {
            status(std::move(r.outcome.error()));
        }
    }
    void operator()(ExportDone& r) {
        status(r.result ? translate_format("Your data was saved: {}", {*r.result}) : std::move(r.result.error()));
    }
    void operator()(ExtrasLoaded& r) {
        // Messages and releases keep their old content when a load fails; the extras are emptied
        // instead.
        if (r.result) core.extras = std::move(*r.result);
        else core.extras.clear();
    }
    void operator()(ExtraDownloadDone& r) {
        if (!r.result) {
            status(std::move(r.result.error()));
            return;
        }
        status(translate_format("Saved: {}", {*r.result}));
        // Opens Explorer with the saved file selected.
        ui_services().explorer({"/select,", *r.result});
    }
};

}  // namespace

// The kill switch is checked first, so its message hides a version that is too old. An empty
// minimum sets no limit.
std::optional<std::string> starts_blocked_reason_for(const Control& control) {
    if (control.kill_switch) {
        if (!control.kill_message.empty()) return control.kill_message;
        return translate("The start of programs is paused by Quillmarsh.");
    }
    const std::string& min = control.launcher.min;
    if (!min.empty() && is_newer_version(min, LAUNCHER_VERSION)) {
        std::string text = "This launcher is too old (version {}, needed {}): install the new launcher.";
        // Each call fills the first placeholder left, so the order matters: with launcher 1.2 and
        // minimum 1.4 the text reads "version 1.2, needed 1.4".
        text.replace(text.find("{}"), 2, LAUNCHER_VERSION);
        text.replace(text.find("{}"), 2, min);
        return text;
    }
    return std::nullopt;
}

std::vector<Notice> handle_worker_results(AppCore& core) {
    std::vector<Notice> notices;
    while (auto result = core.results_rx.try_recv()) {
        core.busy = false;
        std::visit(Apply{core, notices}, *result);
    }
    return notices;
}

// Every row starts unticked, so each acceptance is the user's own act.
std::vector<LegalDocRow> legal_docs_to_rows(const std::vector<LegalDoc>& docs) {
    std::vector<LegalDocRow> rows;
    rows.reserve(docs.size());
    for (const auto& doc : docs) rows.push_back({doc, false});
    return rows;
}

}  // namespace quillmarsh
