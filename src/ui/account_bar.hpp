#pragma once
// The account bar at the top of the details page and its "Account" menu.
#include <string>
#include <string_view>

#include "ui/app.hpp"

namespace quillmarsh {

// The support address of the account-deletion mail (a build setting).
inline constexpr std::string_view SUPPORT_MAIL_ADDRESS = QM_SUPPORT_MAIL_ADDRESS;

void draw_account_bar(AppCore& core);
void draw_account_menu(const std::string& access_token, AppCore& core);
void forward_account_menu(const std::string& access_token, AppCore& core);

// The prepared mail asking the support to delete the account.
std::string support_mail_link();

}  // namespace quillmarsh
