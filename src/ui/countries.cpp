/*
 * Holds the fixed country table and the two rules for using a row: how it is labelled and when a
 * search text selects it. Both functions work on one row and keep no state, so the caller walks
 * the table and its order is the order of the results. A search looks at the code and at both
 * names whatever the interface language, while the label shows just one name.
 */
#include "ui/countries.hpp"

#include "text/unicode_case.hpp"

namespace quillmarsh {

// The size is part of the type and is repeated in the header, so adding a row means changing both.
// With a row too many the build fails; with a row too few the array ends in a Country whose three
// fields are empty. The views point at string literals and stay valid for the whole run.
const std::array<Country, 105> COUNTRIES = {{
    {"DE", "Germany", "Deutschland"},
    {"AT", "Austria", "Österreich"},
    {"CH", "Switzerland", "Schweiz"},
    {"LI", "Liechtenstein", "Liechtenstein"},
    {"LU", "Luxembourg", "Luxemburg"},
    {"BE", "Belgium", "Belgien"},
    {"NL", "Netherlands", "Niederlande"},
    {"FR", "France", "Frankreich"},
    {"IT", "Italy", "Italien"},
    {"ES", "Spain", "Spanien"},
    {"PT", "Portugal", "Portugal"},
    {"IE", "Ireland", "Irland"},
    {"GB", "United Kingdom", "Vereinigtes Königreich"},
    {"DK", "Denmark", "Dänemark"},
    {"SE", "Sweden", "Schweden"},
    {"NO", "Norway", "Norwegen"},
    {"FI", "Finland", "Finnland"},
    {"IS", "Iceland", "Island"},
    {"PL", "Poland", "Polen"},
    {"CZ", "Czechia", "Tschechien"},
    {"SK", "Slovakia", "Slowakei"},
    {"HU", "Hungary", "Ungarn"},
    {"SI", "Slovenia", "Slowenien"},
    {"HR", "Croatia", "Kroatien"},
    {"RO", "Romania", "Rumänien"},
    {"BG", "Bulgaria", "Bulgarien"},
    {"GR", "Greece", "Griechenland"},
    {"CY", "Cyprus", "Zypern"},
    {"MT", "Malta", "Malta"},
    {"EE", "Estonia", "Estland"},
    {"LV", "Latvia", "Lettland"},
    {"LT", "Lithuania", "Litauen"},
    {"RS", "Serbia", "Serbien"},
    {"BA", "Bosnia and Herzegovina", "Bosnien und Herzegowina"},
    {"ME", "Montenegro", "Montenegro"},
    {"MK", "North Macedonia", "Nordmazedonien"},
    {"AL", "Albania", "Albanien"},
    {"XK", "Kosovo", "Kosovo"},
    {"MD", "Moldova", "Moldau"},
    {"UA", "Ukraine", "Ukraine"},
    {"BY", "Belarus", "Belarus"},
    {"RU", "Russia", "Russland"},
    {"TR", "Turkey", "Türkei"},
    {"GE", "Georgia", "Georgien"},
    {"AM", "Armenia", "Armenien"},
    {"AZ", "Azerbaijan", "Aserbaidschan"},
    {"KZ", "Kazakhstan", "Kasachstan"},
    {"US", "United States", "Vereinigte Staaten"},
    {"CA", "Canada", "Kanada"},
    {"MX", "Mexico", "Mexiko"},
    {"BR", "Brazil", "Brasilien"},
    {"AR", "Argentina", "Argentinien"},
    {"CL", "Chile", "Chile"},
    {"CO", "Colombia", "Kolumbien"},
    {"PE", "Peru", "Peru"},
    {"UY", "Uruguay", "Uruguay"},
    {"VE", "Venezuela", "Venezuela"},
    {"EC", "Ecuador", "Ecuador"},
    {"BO", "Bolivia", "Bolivien"},
    {"PY", "Paraguay", "Paraguay"},
    {"CR", "Costa Rica", "Costa Rica"},
    {"PA", "Panama", "Panama"},
    {"DO", "Dominican Republic", "Dominikanische Republik"},
    {"CU", "Cuba", "Kuba"},
    {"JM", "Jamaica", "Jamaika"},
    {"CN", "China", "China"},
    {"HK", "Hong Kong", "Hongkong"},
    {"TW", "Taiwan", "Taiwan"},
    {"JP", "Japan", "Japan"},
    {"KR", "South Korea", "Südkorea"},
    {"SG", "Singapore", "Singapur"},
    {"MY", "Malaysia", "Malaysia"},
    {"TH", "Thailand", "Thailand"},
    {"VN", "Vietnam", "Vietnam"},
    {"ID", "Indonesia", "Indonesien"},
    {"PH", "Philippines", "Philippinen"},
    {"IN", "India", "Indien"},
    {"PK", "Pakistan", "Pakistan"},
    {"BD", "Bangladesh", "Bangladesch"},
    {"LK", "Sri Lanka", "Sri Lanka"},
    {"NP", "Nepal", "Nepal"},
    {"AU", "Australia", "Australien"},
    {"NZ", "New Zealand", "Neuseeland"},
    {"IL", "Israel", "Israel"},
    {"AE", "United Arab Emirates", "Vereinigte Arabische Emirate"},
    {"SA", "Saudi Arabia", "Saudi-Arabien"},
    {"QA", "Qatar", "Katar"},
    {"KW", "Kuwait", "Kuwait"},
    {"BH", "Bahrain", "Bahrain"},
    {"OM", "Oman", "Oman"},
    {"JO", "Jordan", "Jordanien"},
    {"LB", "Lebanon", "Libanon"},
    {"IR", "Iran", "Iran"},
    {"IQ", "Iraq", "Irak"},
    {"EG", "Egypt", "Ägypten"},
    {"MA", "Morocco", "Marokko"},
    {"DZ", "Algeria", "Algerien"},
    {"TN", "Tunisia", "Tunesien"},
    {"ZA", "South Africa", "Südafrika"},
    {"NG", "Nigeria", "Nigeria"},
    {"KE", "Kenya", "Kenia"},
    {"GH", "Ghana", "Ghana"},
    {"ET", "Ethiopia", "Äthiopien"},
    {"TZ", "Tanzania", "Tansania"},
    {"SN", "Senegal", "Senegal"},
}};

// Builds a new string for display. The search does not look at this form, so a query such as
// "germany (de)" selects nothing.
std::string country_label(const Country& row, bool german) {
    std::string label(german ? row.name_de : row.name_en);
    label += " (";
    label += row.code;
    label += ')';
    return label;
}

// Tests the three fields one by one for the query as a substring at any position. For example
// "land" selects Ireland by its English name and Germany by "deutschland". A query may not span
// two fields.
bool country_matches_query(std::string_view query, const Country& row) {
    // find() would accept an empty query too; returning here saves lower-casing three fields for
    // each row.
    if (query.empty()) return true;
    for (std::string_view field : {row.code, row.name_en, row.name_de}) {
        // Only the field is lower-cased here, so a query of "DE" would never match. Lower-casing
        // beyond ASCII is what lets "öst" find "Österreich".
        if (lower_case_unicode(field).find(query) != std::string::npos) return true;
    }
    return false;
}

}  // namespace quillmarsh
