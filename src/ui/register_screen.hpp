#pragma once
// The registration screen with its country picker, and the rows of legal documents that the
// terms screen shares.
#include <cstddef>
#include <string>
#include <vector>

#include "server/endpoints.hpp"
#include "ui/app.hpp"

namespace quillmarsh {

// Counted in bytes of the UTF-8 text, not in characters.
inline constexpr std::size_t MIN_PASSWORD_LEN = 10;
// Named in the age confirmation while the terms are missing or name no age.
inline constexpr unsigned DEFAULT_MIN_AGE = 16;

void draw_register_screen(AppCore& core);
void draw_register_buttons(bool may_send, AppCore& core);
void draw_country_search(std::string& country, std::string& search, bool german);
void draw_country_list(std::string& country, std::string& search, bool german);

// Whether the registration form may be sent as the fields stand.
bool registration_may_be_sent(const AppCore& core);
// Whether every required document row is ticked.
bool required_docs_ticked(const std::vector<LegalDocRow>& rows);
// The age the confirmation names.
unsigned confirmation_age(const AppCore& core);
// The closed country box's text: the matching row ("Germany (DE)"), or the code itself.
std::string country_face(const std::string& country, bool german);

// The (id, version) of every ticked row, in row order.
std::vector<DocVersion> collect_accepted_docs(const std::vector<LegalDocRow>& rows);
void draw_legal_doc_row(LegalDocRow& row);

}  // namespace quillmarsh
