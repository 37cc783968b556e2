/*
 * Shows who is signed in, offers sign-in or sign-out, and holds the menu for data export and
 * account deletion. Each draw works from one session snapshot: its access token passes through
 * forward_account_menu to draw_account_menu, which hands it to the export together with
 * core.results_tx. Signing in and out both set core.screen, which the bar itself never reads.
 */
#include "ui/account_bar.hpp"

#include "lang/lang.hpp"
#include "server/session.hpp"
#include "ui/page_services.hpp"
#include "ui/widgets.hpp"

namespace quillmarsh {

std::string support_mail_link() {
    std::string link = "mailto:";
    link += SUPPORT_MAIL_ADDRESS;
    // A mailto link is a URI, so spaces are written as %20 and & separates the subject from the
    // body. A changed text has to stay encoded the same way; a plain & in it would end the body
    // early.
    link +=
        "?subject=Delete%20my%20account&body=Please%20delete%20my%20Quillmarsh%20account.%20I%20am%20writing%20from%20"
        "the%20e-mail%20address%20of%20the%20account.";
    return link;
}

void draw_account_bar(AppCore& core) {
    auto session = session_snapshot();
    ImGui::AlignTextToFramePadding();
    if (!session) {
        ui::weak(translate("Not signed in"));
        ui::same_line();
        if (ui::button(translate("Sign in"))) {
            core.screen = Screen::SignIn;
            ui_services().legal(core.results_tx);
        }
        return;
    }
    const Account& account = session->account;
    const std::string& shown = account.display_name.empty() ? account.email : account.display_name;
    // A long name would push the buttons out of a narrow window: what does not fit goes below.
    ui::FlowRow row;
    row.text(translate_format("Signed in as {}", {shown}), ui::Font::Body, ui::WEAK_TEXT_COLOUR);
    if (core.offline) row.text(translate("(offline)"), ui::Font::Body, WARNING_ORANGE);
    {
        std::string text = translate("Account");
        // The row does not draw the menu button itself, so the size is measured first and the row
        // can decide whether it still fits on this line.
        row.next(ui::button_size(text, {}, ui::Font::Body).x);
        ui::MenuButton menu("account", text);
        if (menu.open()) forward_account_menu(session->access_token, core);
    }
    if (row.button(translate("Sign out"))) {
        // The service is told on a thread of its own with copies; the local sign-in ends now.
        page_services().sign_out(session->access_token, session->refresh_token);
        clear_session();
        core.screen = Screen::SignIn;
    }
}

void forward_account_menu(const std::string& access_token, AppCore& core) { draw_account_menu(access_token, core); }

void draw_account_menu(const std::string& access_token, AppCore& core) {
    if (ui::button(translate("Save my data (data export)"))) {
        page_services().export_data(core.results_tx, access_token);
        ui::MenuButton::close();
    }
    if (ui::button(translate("Delete my account (mail to support)"))) {
        page_services().open_mail_link(support_mail_link());
        ui::MenuButton::close();
    }
}

}  // namespace quillmarsh
