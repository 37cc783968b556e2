#pragma once
// The signed-out page: brand header and a centred column with the checking, sign-in,
// registration, check-mail and terms screens.
#include <optional>

#include "ui/app.hpp"

namespace quillmarsh {

// The widest the brand header and the signed-out column may be, in points.
inline constexpr float SIGNED_OUT_MAX_WIDTH = 420.0f;

void forward_signed_out_page(AppCore& core, const std::optional<Texture>& logo);
void draw_signed_out_page(AppCore& core, const std::optional<Texture>& logo);
void draw_brand_header(const std::optional<Texture>& logo);
void draw_signed_out_column(float width, AppCore& core);
void draw_signed_out_content(AppCore& core);
void scroll_current_screen(AppCore& core);
void draw_current_screen(AppCore& core);
void draw_sign_in_screen(AppCore& core);
void draw_sign_in_links(AppCore& core);
void draw_check_mail_screen(AppCore& core);
void draw_form_messages(AppCore& core);
void draw_busy_row();
void draw_terms_loading_row();
bool enter_key_pressed();

}  // namespace quillmarsh
