/*
 * Draws what a user sees while signed out: the brand header, and below it a centred column holding
 * the screen that `core.screen` names. Buttons and links change that field, so a switch shows in
 * the next frame. Requests go to workers together with the results sender, and `core.busy` is set
 * first to hold back further ones. The forms share the fields in AppCore, so an address typed on
 * one screen is there on the next.
 */
#include "ui/signed_out.hpp"

#include <algorithm>

#include "lang/lang.hpp"
#include "text/unicode_text.hpp"
#include "ui/fonts.hpp"
#include "ui/register_screen.hpp"
#include "ui/terms_screen.hpp"

namespace quillmarsh {

namespace {

bool has_at_sign(const std::string& email) { return email.find('@') != std::string::npos; }

std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

// Moves the cursor so that an item `width` wide sits in the middle of the available width.
void centre_next(float width) {
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

void centred_label(std::string_view text, ui::Font face, std::optional<ui::Rgb> colour) {
    // CalcTextSize measures with the current font, so the label's own font must be pushed first,
    // or the text would sit off centre.
    ImGui::PushFont(ui::font(face));
    float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::PopFont();
    centre_next(width);
    ui::label(text, face, colour);
}

}  // namespace

bool enter_key_pressed() { return ui::enter_key_pressed(); }

void forward_signed_out_page(AppCore& core, const std::optional<Texture>& logo) {
    draw_signed_out_page(core, logo);
}

void draw_signed_out_page(AppCore& core, const std::optional<Texture>& logo) {
    // The header comes first because the column takes whatever height is left below it.
    draw_brand_header(logo);
    float width = std::min(ImGui::GetContentRegionAvail().x, ui::pt(SIGNED_OUT_MAX_WIDTH));
    draw_signed_out_column(width, core);
}

void draw_brand_header(const std::optional<Texture>& logo) {
    ui::space(ui::pt(10));
    if (logo) {
        centre_next(ui::pt(72));
        ImGui::Image(logo->id, ui::pt(72, 72));
    }
    centred_label("QUILLMARSH", ui::Font::Size16Strong, ACCENT_BLUE);
    ui::space(ui::pt(8));
}

void draw_signed_out_column(float width, AppCore& core) {
    centre_next(width);
    // ImGui reads a child height of zero or less as relative to the space left, so a window with
    // no room still asks for one pixel.
    float height = std::max(1.0f, ImGui::GetContentRegionAvail().y);
    // The column scrolls on its own; the header stays. Each screen opens at its top.
    if (ui::begin_area("signed_out_column", ImVec2(width, height), static_cast<int>(core.screen))) {
        draw_signed_out_content(core);
    }
    ui::end_area();
}

void draw_signed_out_content(AppCore& core) { scroll_current_screen(core); }

void scroll_current_screen(AppCore& core) { draw_current_screen(core); }

void draw_current_screen(AppCore& core) {
    switch (core.screen) {
        case Screen::Checking:
            ui::label(translate("Checking the sign-in ..."));
            ui::spinner();
            break;
        case Screen::SignIn:
            draw_sign_in_screen(core);
            break;
        case Screen::CheckMail:
            draw_check_mail_screen(core);
            break;
        case Screen::CreateAccount:
            draw_register_screen(core);
            break;
        case Screen::Terms:
            draw_terms_screen(core);
            break;
        // Nothing to draw here: the main screen is not part of the signed-out page.
        case Screen::Main:
            break;
    }
}

void draw_sign_in_screen(AppCore& core) {
    ui::label(translate("Sign in"), ui::Font::Size22Strong);
    ui::wrapped(translate("One account for the Quillmarsh launcher and its programs. You sign in once; the "
                          "launcher keeps you signed in."),
                ui::Font::Body, ui::WEAK_TEXT_COLOUR);
    ui::wrapped(translate("When you sign in, the launcher sends your e-mail address, the password, a device ID, "
                          "the computer name, \"Windows\" and the launcher version to the Quillmarsh server. "
                          "Nothing else is sent."),
                ui::Font::Small, ui::WEAK_TEXT_COLOUR);
    ui::space(ui::pt(10));
    ui::label(translate("E-mail address"));
    ui::text_field("email", core.email);
    ui::label(translate("Password"));
    // Enter counts only in the frame in which the password field loses the focus, so pressing it
    // elsewhere does not send the form.
    bool enter = ui::text_field("password", core.password, true).deactivated && enter_key_pressed();
    ui::space(ui::pt(6));
    // Evaluated after both fields, so it includes what was typed in this frame.
    bool ready = !core.busy && has_at_sign(core.email) && !core.password.empty();
    bool clicked = ui::button(translate("  Sign in  "), {ACCENT_BLUE, ui::pt(120, 32), true}, ready);
    // The button is disabled by `ready` itself, but the Enter key does not go through the button
    // and needs the test again.
    if (clicked || (enter && ready)) {
        core.error.clear();
        core.info.clear();
        core.busy = true;
        // Spaces around the address are dropped; the password goes out exactly as typed.
        ui_services().sign_in(trimmed(core.email), core.password, core.results_tx);
    }
    ui::space(ui::pt(8));
    draw_sign_in_links(core);
    ui::space(ui::pt(6));
    draw_form_messages(core);
}

void draw_sign_in_links(AppCore& core) {
    // Clicks are carried out after both links are drawn.
    bool create = ui::link(translate("Create an account"));
    ui::same_line();
    // The reset mail needs an address, so the link waits for an at sign in the field above. It
    // takes no password.
    bool reset = ui::link(translate("Forgot the password?"), has_at_sign(core.email) && !core.busy);
    if (create) {
        core.error.clear();
        core.info.clear();
        core.screen = Screen::CreateAccount;
        // Terms that are already loaded are kept. Otherwise the registration screen shows its
        // loading row until they arrive.
        if (!core.legal) ui_services().legal(core.results_tx);
    }
    if (reset) {
        core.busy = true;
        ui_services().password_reset(trimmed(core.email), core.results_tx);
    }
}

void draw_check_mail_screen(AppCore& core) {
    ui::label(translate("Check your mail"), ui::Font::Size22Strong);
    ui::space(ui::pt(6));
    ui::wrapped(translate_format("We sent a mail to {}. Open the link in it to confirm the address, then sign in.",
                                 {core.email}));
    ui::space(ui::pt(10));
    if (ui::button(translate("Go to sign in"), {std::nullopt, ui::pt(140, 30), false})) {
        // Only the repeated password is cleared here; the address stays for the sign-in form.
        core.password_repeat.clear();
        core.screen = Screen::SignIn;
    }
}

// Messages are kept untranslated and translated on drawing, so a change of language also reaches
// one already on screen. Error, info and the busy row can appear together.
void draw_form_messages(AppCore& core) {
    if (!core.error.empty()) ui::wrapped(translate(core.error), ui::Font::Body, ERROR_RED);
    if (!core.info.empty()) ui::wrapped(translate(core.info), ui::Font::Body, ACCENT_BLUE);
    if (core.busy) draw_busy_row();
}

void draw_busy_row() {
    ui::spinner();
    ui::same_line();
    ui::label(translate("One moment ..."));
}

void draw_terms_loading_row() {
    ui::spinner();
    ui::same_line();
    ui::label(translate("Loading the terms ..."));
}

}  // namespace quillmarsh
