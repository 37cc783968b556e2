#pragma once
// The terms screen: new or changed documents to accept after a sign-in.
#include "ui/app.hpp"

namespace quillmarsh {

void draw_terms_screen(AppCore& core);
void draw_terms_buttons(bool may_accept, AppCore& core);

}  // namespace quillmarsh
