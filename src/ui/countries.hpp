#pragma once
// The built-in country table of the registration form and its search rule.
#include <array>
#include <string>
#include <string_view>

namespace quillmarsh {

struct Country {
    std::string_view code;  // two upper-case ASCII letters, sent to the service
    std::string_view name_en;
    std::string_view name_de;
};

// In the picker's order: the German-speaking countries first, then by region.
extern const std::array<Country, 105> COUNTRIES;

// "Germany (DE)" or "Deutschland (DE)": the name in the interface language and the code.
std::string country_label(const Country& row, bool german);

// True for an empty query, or when the lower-cased code, English or German name holds the query.
// The query is expected trimmed and lower-cased already.
bool country_matches_query(std::string_view query, const Country& row);

}  // namespace quillmarsh
