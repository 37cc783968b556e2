/*
 * Draws the registration form and its country picker, and turns the fields into a request for a
 * worker. The fields live in AppCore and are edited in place, so each frame judges anew whether
 * the form may be sent. Sending sets the busy flag, which blocks a second request, and the worker
 * gets the results sender for its answer. The legal document rows feed both the check before
 * sending and the list of accepted versions.
 */
#include "ui/register_screen.hpp"

#include <algorithm>

#include "lang/lang.hpp"
#include "text/unicode_case.hpp"
#include "text/unicode_text.hpp"
#include "ui/countries.hpp"
#include "ui/page_services.hpp"
#include "ui/signed_out.hpp"
#include "ui/widgets.hpp"

namespace quillmarsh {

namespace {

std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

// Changes only a to z, so the bytes of multi-byte UTF-8 characters pass through unharmed.
std::string upper_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

constexpr float COUNTRY_BOX_WIDTH = 300.0f;  // points
constexpr float COUNTRY_LIST_MAX_HEIGHT = 240.0f;  // points

// Uses the same test as draw_country_list, so the height worked out from this count fits the rows
// that are drawn.
std::size_t matching_countries(const std::string& query) {
    auto matches = [&](const Country& row) { return country_matches_query(query, row); };
    return static_cast<std::size_t>(std::count_if(COUNTRIES.begin(), COUNTRIES.end(), matches));
}

// The counting and the drawing of rows both get their query here; if they differed, the list's
// height would not match its content. Spaces around the search text do not count.
std::string country_query(const std::string& search) { return lower_case_unicode(trim_unicode_whitespace(search)); }

}  // namespace

// An optional row does not block whether ticked or not, and an empty list passes.
bool required_docs_ticked(const std::vector<LegalDocRow>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const LegalDocRow& row) { return !row.doc.required || row.checked; });
}

// The newsletter tick is left out because it is optional. The length is in bytes: eight ASCII
// letters and one "ü" make nine characters but ten bytes, which is enough. The address is only
// tested for an at sign.
bool registration_may_be_sent(const AppCore& core) {
    return !core.busy && required_docs_ticked(core.pending_docs) && core.email.find('@') != std::string::npos &&
           core.password.size() >= MIN_PASSWORD_LEN && core.password == core.password_repeat && core.age_ok &&
           core.beta_ok;
}

// An age of 0 in the terms counts as none given: 0 yields 16, while 18 yields 18.
unsigned confirmation_age(const AppCore& core) {
    if (core.legal && core.legal->min_age != 0) return static_cast<unsigned>(core.legal->min_age);
    return DEFAULT_MIN_AGE;
}

// The case of the code does not matter here, so "de" finds the row for "DE". A code without a row
// is shown as it stands, which keeps the box from going blank.
std::string country_face(const std::string& country, bool german) {
    for (const Country& row : COUNTRIES) {
        if (equals_ignoring_ascii_case(row.code, country)) return country_label(row, german);
    }
    return country;
}

void draw_register_screen(AppCore& core) {
    const bool german = UI_GERMAN.load();
    ui::label(translate("Create an account"), ui::Font::Size22Strong);
    ui::space(ui::pt(8));
    ui::label(translate("E-mail address"));
    ui::text_field("email", core.email);
    ui::label(translate("Name shown to others (optional)"));
    ui::text_field("display_name", core.display_name);
    ui::label(translate("Country"));
    ImGui::SetNextItemWidth(ui::pt(COUNTRY_BOX_WIDTH));
    std::string face = country_face(core.country, german);
    // The popup is as tall as the search field and the list, so the list is its one scroll area.
    bool open = ui::begin_combo("country", face, ui::ComboHeight::Content);
    ui::observe_painted_text(face);
    if (open) {
        draw_country_search(core.country, core.country_search, german);
        ui::end_combo();
    }
    ui::label(translate("Password (at least 10 characters)"));
    ui::text_field("password", core.password, true);
    ui::label(translate("Repeat the password"));
    ui::text_field("password_repeat", core.password_repeat, true);
    ui::space(ui::pt(8));
    std::string age = std::to_string(confirmation_age(core));
    ui::checkbox("age",
                 translate_format("I am at least {} years old. If I am under 18, my parents or guardians agree.", {age}),
                 core.age_ok);
    if (!core.legal) {
        draw_terms_loading_row();
        ui::same_line();
        if (ui::button(translate("Try again"))) ui_services().legal(core.results_tx);
    }
    for (std::size_t i = 0; i < core.pending_docs.size(); ++i) {
        // Every document row names its tick box "tick"; without the index they would share one
        // ImGui ID.
        ui::ScopedId id(static_cast<int>(i));
        draw_legal_doc_row(core.pending_docs[i]);
    }
    ui::checkbox("beta",
                 translate("I know that Morvia is a beta version: it can contain errors, crash, and damage or lose "
                           "files."),
                 core.beta_ok);
    ui::checkbox("newsletter",
                 translate("Send me news about Quillmarsh programs by e-mail (optional, can be revoked at any "
                           "time)."),
                 core.newsletter);
    ui::space(ui::pt(6));
    // Worked out after the fields and tick boxes, so that the button already follows what was
    // changed in this frame.
    bool may_send = registration_may_be_sent(core);
    // Waits for text in the second field, so the warning does not appear while the first password
    // is still being typed.
    if (!core.password_repeat.empty() && core.password_repeat != core.password) {
        ui::label(translate("The two passwords are different."), ui::Font::Body, ERROR_RED);
    }
    draw_register_buttons(may_send, core);
    ui::space(ui::pt(6));
    draw_form_messages(core);
}

void draw_register_buttons(bool may_send, AppCore& core) {
    ImGui::AlignTextToFramePadding();
    if (ui::button(translate("  Create account  "), {ACCENT_BLUE, ui::pt(150, 32), true}, may_send)) {
        core.error.clear();
        // Set before the worker starts: from the next frame registration_may_be_sent is false and
        // the button stays disabled while the request runs.
        core.busy = true;
        RegistrationForm form;
        form.email = trimmed(core.email);
        // Taken as typed, unlike the other texts, since spaces at the ends may belong to the
        // password.
        form.password = core.password;
        form.display_name = trimmed(core.display_name);
        // A country of " de " is sent as "DE".
        form.country = upper_ascii(trimmed(core.country));
        form.accepted = collect_accepted_docs(core.pending_docs);
        form.locale = "en";
        form.marketing_opt_in = core.newsletter;
        page_services().register_account(std::move(form), core.results_tx);
    }
    ui::same_line();
    if (ui::link(translate("Back to sign in"))) {
        core.error.clear();
        core.screen = Screen::SignIn;
    }
}

void draw_country_search(std::string& country, std::string& search, bool german) {
    // The hint shows while the field is empty.
    std::string hint = translate("Search ...");
    // Emptiness and position are noted before the field is drawn, because drawing it can change
    // the text and moves the cursor. The hint is painted afterwards so that it lies on top of the
    // field's background.
    bool empty = search.empty();
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Typing right after the popup opens filters at once.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ui::text_field("country_search", search);
    if (empty) {
        ImVec2 padding = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + padding.x, at.y + padding.y),
                                            ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.c_str());
        ui::observe_painted_text(hint);
    }
    // As tall as its rows, up to the most: a popup that opens above the box then ends at the box
    // with its rows, and no rows leave no empty area.
    const std::size_t rows = matching_countries(country_query(search));
    if (rows == 0) return;
    // Each row brings its spacing along, but the last needs none below it: three rows of 17 with a
    // spacing of 4 give 3 * 21 - 4 = 59.
    const float rows_height =
        static_cast<float>(rows) * ImGui::GetTextLineHeightWithSpacing() - ImGui::GetStyle().ItemSpacing.y;
    if (ui::begin_area("country_list", ImVec2(0, std::min(rows_height, ui::pt(COUNTRY_LIST_MAX_HEIGHT))))) {
        draw_country_list(country, search, german);
    }
    ui::end_area();
}

void draw_country_list(std::string& country, std::string& search, bool german) {
    // A copy made before the loop: choosing a row clears `search`, and the rows after it must
    // still be filtered by the old text in this frame.
    const std::string query = country_query(search);
    for (const Country& row : COUNTRIES) {
        if (!country_matches_query(query, row)) continue;
        ui::ScopedId id(row.code);
        if (ui::selectable(country_label(row, german), country == row.code)) {
            country = std::string(row.code);
            search.clear();
            // As a combo box does: the choice closes the popup (a list in a child area would not).
            ui::close_popup();
        }
    }
}

// Ticked optional documents are included too. The version goes with the ID, so the record says
// which text was agreed to.
std::vector<DocVersion> collect_accepted_docs(const std::vector<LegalDocRow>& rows) {
    std::vector<DocVersion> accepted;
    for (const auto& row : rows) {
        if (row.checked) accepted.push_back({row.doc.id, row.doc.version});
    }
    return accepted;
}

void draw_legal_doc_row(LegalDocRow& row) {
    ImGui::AlignTextToFramePadding();
    ui::FlowRow flow;
    flow.next(0.0f);
    // Only the ID "privacy" gets the wording for a text that is read; other documents are
    // accepted.
    ui::checkbox("tick", translate(row.doc.id == "privacy" ? "I have read the" : "I accept the"), row.checked);
    // The title and version come from the service: what does not fit goes below.
    if (flow.link(row.doc.title)) open_service_link(row.doc.url);
    flow.text("(" + row.doc.version + ")", ui::Font::Body, ui::WEAK_TEXT_COLOUR);
}

}  // namespace quillmarsh
