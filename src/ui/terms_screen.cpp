#include "ui/terms_screen.hpp"

#include "lang/lang.hpp"
#include "server/session.hpp"
#include "ui/page_services.hpp"
#include "ui/register_screen.hpp"
#include "ui/signed_out.hpp"

namespace quillmarsh {

void draw_terms_screen(AppCore& core) {
    ui::label(translate("Terms"), ui::Font::Size22Strong);
    ui::wrapped(translate("These documents are new or changed. You have to confirm them to go on."), ui::Font::Body,
                ui::WEAK_TEXT_COLOUR);
    ui::space(ui::pt(8));
    for (std::size_t i = 0; i < core.pending_docs.size(); ++i) {
        ui::ScopedId id(static_cast<int>(i));
        draw_legal_doc_row(core.pending_docs[i]);
    }
    ui::space(ui::pt(8));
    bool may_accept = !core.busy && required_docs_ticked(core.pending_docs);
    draw_terms_buttons(may_accept, core);
    ui::space(ui::pt(6));
    draw_form_messages(core);
}

void draw_terms_buttons(bool may_accept, AppCore& core) {
    ImGui::AlignTextToFramePadding();
    if (ui::button(translate("  Accept and continue  "), {ACCENT_BLUE, ui::pt(170, 32), true}, may_accept)) {
        core.error.clear();
        core.busy = true;
        auto accepted = collect_accepted_docs(core.pending_docs);
        std::string token = current_access_token().value_or(std::string());
        page_services().accept_terms(std::move(token), std::move(accepted), core.results_tx);
    }
    ui::same_line();
    if (ui::link(translate("Sign out"))) {
        // Local only: no request goes to the service.
        clear_session();
        core.screen = Screen::SignIn;
    }
}

}  // namespace quillmarsh
