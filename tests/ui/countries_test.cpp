/*
 * Pins down the country table, its labels and its search by comparing them with written-out
 * values. The search tests go through one helper, which prepares the text as the picker does and
 * then asks the row predicate about each row in turn. Because the table is walked from front to
 * back, expected lists must follow table order, and a new, moved or renamed country means updating
 * the values here.
 */
#include "ui/countries.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "text/unicode_case.hpp"
#include "text/unicode_text.hpp"

namespace quillmarsh {
namespace {

std::vector<std::string> matching_codes(std::string_view search) {
    // The picker trims and lower-cases the search text before it asks each row.
    const std::string query = lower_case_unicode(trim_unicode_whitespace(search));
    std::vector<std::string> codes;
    for (const Country& row : COUNTRIES) {
        if (country_matches_query(query, row)) codes.emplace_back(row.code);
    }
    return codes;
}

TEST(Countries, TableHoldsEachCodeOnceInThePickerOrder) {
    const std::string_view order =
        "DE AT CH LI LU BE NL FR IT ES PT IE GB DK SE NO FI IS PL CZ SK HU SI HR RO BG GR CY MT EE "
        "LV LT RS BA ME MK AL XK MD UA BY RU TR GE AM AZ KZ US CA MX BR AR CL CO PE UY VE EC BO PY "
        "CR PA DO CU JM CN HK TW JP KR SG MY TH VN ID PH IN PK BD LK NP AU NZ IL AE SA QA KW BH OM "
        "JO LB IR IQ EG MA DZ TN ZA NG KE GH ET TZ SN";
    std::string joined;
    std::set<std::string_view> seen;
    for (const Country& row : COUNTRIES) {
        // The space goes in front of every code but the first, so the result has no trailing blank
        // and can be compared with the literal as a whole.
        if (!joined.empty()) joined += ' ';
        joined += row.code;
        // insert reports false for a code already in the set, so a duplicate fails here and is
        // named.
        EXPECT_TRUE(seen.insert(row.code).second) << row.code;
        EXPECT_FALSE(row.name_en.empty()) << row.code;
        EXPECT_FALSE(row.name_de.empty()) << row.code;
    }
    EXPECT_EQ(joined, order);
}

TEST(Countries, LabelsInBothLanguages) {
    EXPECT_EQ(country_label(COUNTRIES[0], false), "Germany (DE)");
    EXPECT_EQ(country_label(COUNTRIES[0], true), "Deutschland (DE)");
    EXPECT_EQ(country_label(COUNTRIES[12], true), "Vereinigtes Königreich (GB)");
}

TEST(Countries, SearchMatchesCodeAndBothNames) {
    using Codes = std::vector<std::string>;
    EXPECT_EQ(matching_codes(" Öst "), Codes{"AT"});
    EXPECT_EQ(matching_codes("xk"), Codes{"XK"});
    // The query may match inside a name: DE is found through "Deutschland" and GB through
    // "Vereinigtes Königreich", while CH already matches by its code.
    EXPECT_EQ(matching_codes("ch"), (Codes{"DE", "AT", "CH", "LI", "FR", "GB", "SE", "CZ", "GR", "AZ",
                                           "KZ", "CL", "DO", "CN", "BD", "AE"}));
    EXPECT_EQ(matching_codes("ÄGYPTEN"), Codes{"EG"});
    EXPECT_EQ(matching_codes("   ").size(), COUNTRIES.size());
    EXPECT_TRUE(matching_codes("zz").empty());
}

}  // namespace
}  // namespace quillmarsh
