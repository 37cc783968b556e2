/*
 * Checks the launcher's two interface languages, from the translation table up to the rule that
 * chooses German. The English text is itself the key of the table: translate looks it up, and
 * translate_format fills placeholders in the result. Which language comes out depends on
 * UI_GERMAN, a flag shared by the whole process, so tests that set it use the Language fixture.
 * The LanguageRule tests leave the flag alone and work on setting values, language ids and the
 * environment. One of them starts this same executable again, because the display language may be
 * read just once per process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lang/lang.hpp"
#include "text/json_text.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

// Sets the interface language for one test and puts the old one back.
class Language : public ::testing::Test {
protected:
    // Relaxed order is enough, since the flag stands alone and no other data is published through
    // it.
    void TearDown() override { UI_GERMAN.store(saved_, std::memory_order_relaxed); }
    static void set_german(bool german) { UI_GERMAN.store(german, std::memory_order_relaxed); }

private:
    // Read while the fixture is constructed, which is before the test body can change the flag.
    bool saved_ = UI_GERMAN.load(std::memory_order_relaxed);
};

// Goes on two characters behind each hit, so hits never overlap. "{} {} installed" is hit at 0 and
// at 3 and gives 2.
std::size_t count_placeholders(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
    return n;
}

// True for exactly two spaces on both sides of a text that itself begins and ends without one.
// Five characters are the least, two and one and two, and testing the size first keeps the index
// accesses in range. In "  Launch  " with its 10 characters, positions 2 and 7 hold "L" and "h".
bool is_padded(std::string_view text) {
    return text.size() >= 5 && text.substr(0, 2) == "  " && text[2] != ' ' &&
           text.substr(text.size() - 2) == "  " && text[text.size() - 3] != ' ';
}

// The German texts fixed for the launcher's placeholder, plural, padded and menu texts.
const Translation FIXED_GERMAN[] = {
    {"That is not the program file: choose {}.",
     "Das ist nicht die Programmdatei: wähle {}."},
    {"  Launch  ",
     "  Starten  "},
    {"  Running  ",
     "  Läuft  "},
    {"Remove {} from this computer? Your projects and settings stay.",
     "{} von diesem Computer entfernen? Deine Projekte und Einstellungen bleiben erhalten."},
    {"Saved: {}",
     "Gespeichert: {}"},
    {"  Sign in  ",
     "  Anmelden  "},
    {"  Create account  ",
     "  Konto erstellen  "},
    {"The server could not be reached ({}).",
     "Der Server ist nicht erreichbar ({})."},
    {"  Accept and continue  ",
     "  Akzeptieren und weiter  "},
    {"Language",
     "Sprache"},
    {"Automatic",
     "Automatisch"},
    {"Show the launcher",
     "Launcher anzeigen"},
    {"Quit the launcher",
     "Launcher beenden"},
    {"Signed in as {}",
     "Angemeldet als {}"},
    {"Launcher {} is available.",
     "Launcher {} ist verfügbar."},
    {"Update to {}",
     "Auf {} aktualisieren"},
    {"Install {}",
     "{} installieren"},
    {"{} was asked to close",
     "{} wurde zum Schließen aufgefordert"},
    {"{} was ended",
     "{} wurde beendet"},
    {"Your data was saved: {}",
     "Deine Daten wurden gespeichert: {}"},
    {"The data could not be saved: {}",
     "Die Daten konnten nicht gespeichert werden: {}"},
    {"{} Connect to the internet and sign in again.",
     "{} Verbinde dich mit dem Internet und melde dich erneut an."},
    {"Too many tries. Try again in {}.",
     "Zu viele Versuche. Versuche es in {} erneut."},
    {"We sent a mail to {}. Open the link in it to confirm the address, then sign in.",
     "Wir haben eine Mail an {} geschickt. Öffne den Link darin, um die Adresse zu bestätigen, und melde dich dann an."},
    {"I am at least {} years old. If I am under 18, my parents or guardians agree.",
     "Ich bin mindestens {} Jahre alt. Wenn ich unter 18 bin, stimmen meine Eltern oder Erziehungsberechtigten zu."},
    {"This launcher is too old (version {}, needed {}): install the new launcher.",
     "Dieser Launcher ist zu alt (Version {}, nötig {}): installiere den neuen Launcher."},
    {"{} {} installed",
     "{} {} installiert"},
    {"; Blender add-on set up for {} Blender version(s)",
     "; Blender-Add-on für {} Blender-Version(en) eingerichtet"},
    {"Open {}",
     "{} öffnen"},
    {"Close {}",
     "{} schließen"},
    {"{} minute",
     "{} Minute"},
    {"{} minutes",
     "{} Minuten"},
    {"{} second",
     "{} Sekunde"},
    {"{} seconds",
     "{} Sekunden"},
};

TEST(Translations, TableInvariants) {
    // A fixed number of rows: adding or removing a translation means changing it here too.
    ASSERT_EQ(TRANSLATIONS.size(), 108u);
    std::set<std::string_view> english;
    for (const Translation& row : TRANSLATIONS) {
        SCOPED_TRACE(std::string(row.english));
        EXPECT_FALSE(row.english.empty());
        EXPECT_FALSE(row.german.empty());
        EXPECT_TRUE(is_valid_utf8(row.english));
        EXPECT_TRUE(is_valid_utf8(row.german));
        // insert reports false in second when the text is already there. A key that occurs twice
        // would make it unclear which German text is meant.
        EXPECT_TRUE(english.insert(row.english).second) << "English text twice";
        // With fewer placeholders in the German text an argument would be lost; with more, a bare
        // {} would be shown.
        EXPECT_EQ(count_placeholders(row.german), count_placeholders(row.english));
        // One space at either edge of the English text is enough to demand the full padding of
        // both texts.
        if (row.english.starts_with(" ") || row.english.ends_with(" ")) {
            EXPECT_TRUE(is_padded(row.english));
            EXPECT_TRUE(is_padded(row.german));
        }
        // The quoted word has to appear unchanged in the German text as well.
        if (row.english.find("\"Windows\"") != std::string_view::npos) {
            EXPECT_NE(row.german.find("\"Windows\""), std::string_view::npos);
        }
    }

    ASSERT_EQ(std::size(FIXED_GERMAN), 34u);
    for (const Translation& fixed : FIXED_GERMAN) {
        SCOPED_TRACE(std::string(fixed.english));
        // Counting the hits catches a fixed text that is missing from the table, with 0, as well
        // as one that is there twice, with 2.
        std::size_t found = 0;
        for (const Translation& row : TRANSLATIONS) {
            if (row.english == fixed.english) {
                ++found;
                EXPECT_EQ(row.german, fixed.german);
            }
        }
        EXPECT_EQ(found, 1u);
    }
    // Pins the two ends of the table, so rows cannot be put before the first or after the last
    // unnoticed.
    EXPECT_EQ(TRANSLATIONS.front().english, "That is not the program file: choose {}.");
    EXPECT_EQ(TRANSLATIONS.back().english, "{} seconds");
}

TEST_F(Language, EnglishLeavesEveryTextUnchanged) {
    set_german(false);
    // In English the text comes back as it is, whether the table knows it or not.
    for (const Translation& row : TRANSLATIONS) EXPECT_EQ(translate(row.english), row.english);
    EXPECT_EQ(translate("Morvia"), "Morvia");
    EXPECT_EQ(translate(""), "");
}

TEST_F(Language, GermanNeedsTheExactEnglishText) {
    set_german(true);
    for (const Translation& row : TRANSLATIONS) EXPECT_EQ(translate(row.english), row.german);
    EXPECT_EQ(translate("Open {}"), "{} öffnen");
    // Case, edge spaces and a name already filled in all miss the key, and a miss returns the text
    // itself. "Open Morvia" shows why a template has to be translated before it is filled.
    for (std::string_view near_miss : {"open {}", "Open {} ", " Open {}", "Open Morvia", "Open {", "",
                                       "Sign in ", "  Sign in", "Launch"}) {
        EXPECT_EQ(translate(near_miss), near_miss);
    }
}

TEST_F(Language, FormatFillsPlaceholdersInTurn) {
    struct Case {
        bool german;
        std::string_view template_text;
        std::vector<std::string_view> arguments;
        std::string expected;
    };
    // An argument replaces the first {} in the text built so far, even one that an earlier
    // argument brought in: "Saved: {}" becomes "Saved: a{}b" and then "Saved: acb". Spare
    // arguments are dropped, spare placeholders stay, and a template outside the table is still
    // filled. Since filling goes by position, the German text must name its values in the same
    // order as the English one.
    const Case cases[] = {
        {false, "Install {}", {"Morvia"}, "Install Morvia"},
        {true, "Install {}", {"Morvia"}, "Morvia installieren"},
        {false, "{} {} installed", {"Morvia"}, "Morvia {} installed"},
        {true, "{} {} installed", {"Morvia"}, "Morvia {} installiert"},
        {false, "{} {} installed", {"Morvia", "1.2.0"}, "Morvia 1.2.0 installed"},
        {false, "Saved: {}", {"a{}b", "c"}, "Saved: acb"},
        {true, "Saved: {}", {"a{}b", "c"}, "Gespeichert: acb"},
        {false, "Saved: {}", {"x", "left", "over"}, "Saved: x"},
        {false, "Saved: {}", {}, "Saved: {}"},
        {false, "Program removed", {"ignored"}, "Program removed"},
        {true, "Not in the table: {}", {"Morvia"}, "Not in the table: Morvia"},
        {false, "Saved: {}", {""}, "Saved: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.template_text) + (c.german ? " (de)" : " (en)"));
        set_german(c.german);
        std::string text;
        // The arguments are passed as a braced list, whose length is fixed in the source, so each
        // count needs a call of its own. The default branch passes exactly three; a case with more
        // would need another branch.
        switch (c.arguments.size()) {
            case 0: text = translate_format(c.template_text, {}); break;
            case 1: text = translate_format(c.template_text, {c.arguments[0]}); break;
            case 2: text = translate_format(c.template_text, {c.arguments[0], c.arguments[1]}); break;
            default:
                text = translate_format(c.template_text, {c.arguments[0], c.arguments[1], c.arguments[2]});
        }
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(Language, WaitDurationRoundsMinutesUp) {
    struct Case {
        std::uint64_t seconds;
        std::string english;
        std::string german;
    };
    // Below 60 the seconds are shown, from 60 on the minutes, rounded up: 61 gives 2. Singular or
    // plural follows the rounded number, so 60 is "1 minute". The largest value is 60 times
    // 307445734561825860 with 15 left over, hence the 861 at the end. Adding 59 before dividing
    // would wrap around to 58 and give 0 minutes.
    const Case cases[] = {
        {0, "0 seconds", "0 Sekunden"},
        {1, "1 second", "1 Sekunde"},
        {2, "2 seconds", "2 Sekunden"},
        {59, "59 seconds", "59 Sekunden"},
        {60, "1 minute", "1 Minute"},
        {61, "2 minutes", "2 Minuten"},
        {120, "2 minutes", "2 Minuten"},
        {121, "3 minutes", "3 Minuten"},
        {std::numeric_limits<std::uint64_t>::max(), "307445734561825861 minutes",
         "307445734561825861 Minuten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        set_german(false);
        EXPECT_EQ(format_wait_duration(c.seconds), c.english);
        set_german(true);
        EXPECT_EQ(format_wait_duration(c.seconds), c.german);
    }
}

TEST_F(Language, LanguageLabels) {
    for (bool german : {false, true}) {
        SCOPED_TRACE(german);
        set_german(german);
        // The two languages carry their own names in either interface language. Any other value,
        // including "DE" and "en " with its space, gets the translated word for automatic.
        EXPECT_EQ(format_language_label("de"), "Deutsch");
        EXPECT_EQ(format_language_label("en"), "English");
        for (std::string_view other : {"auto", "", "fr", "DE", "en "}) {
            EXPECT_EQ(format_language_label(other), german ? "Automatisch" : "Automatic");
        }
    }
}

TEST(LanguageRule, GermanPrimaryLanguageIds) {
    // The low ten bits of a Windows language id are the primary language, 0x07 for German, and the
    // bits above are the regional variant. 0x0C07 leaves 0x07 after masking.
    for (std::uint16_t id : {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407, 0x0007}) {
        EXPECT_TRUE(is_german_language_id(id)) << std::hex << id;
    }
    // 0x0017 ends in the same hexadecimal digit as German but is another primary language, so a
    // comparison of the last four bits alone would fail here.
    for (std::uint16_t id : {0x0409, 0x0809, 0x040C, 0x0408, 0x0406, 0x0000, 0x0017}) {
        EXPECT_FALSE(is_german_language_id(id)) << std::hex << id;
    }
}

TEST(LanguageRule, ExplicitValuesWinOtherValuesFollowTheDisplayLanguage) {
    test::EnvGuard env;
    const char* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Sets the four variables together, because they override one another and a leftover value
    // could decide the language.
    auto set_locale = [&](const char* value) {
        for (const char* name : variables) env.set(name, value);
    };

    for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        set_locale(locale);
        EXPECT_TRUE(language_is_german("de"));
        EXPECT_FALSE(language_is_german("en"));
        // Asked for and not derived from the locale just set, since a running process need not
        // take up the change. What is tested is that other values follow the display language,
        // whatever it is.
        const bool display_german = is_german_language_id(platform::user_display_language());
        // The explicit values are matched exactly, so "DE", "EN" and "de-AT" count as automatic
        // too.
        for (std::string_view other : {"auto", "", "DE", "EN", "de-AT", "fr"}) {
            EXPECT_EQ(language_is_german(other), display_german) << other;
        }
    }
}

// "auto" in a process started with a German and with an English environment. The seam reads the
// display language from it: the host at every call, wine when the process starts.
constexpr const char* AUTO_TEST = "LanguageRule.AutoFollowsTheDisplayLanguageOfTheEnvironment";
// Being set marks the started process, and its value, "1" or "0", tells that process which answer
// to expect.
constexpr const char* EXPECT_VARIABLE = "QM_LANG_TEST_EXPECT_GERMAN";

TEST(LanguageRule, AutoFollowsTheDisplayLanguageOfTheEnvironment) {
    // The test plays both parts. The started process takes this branch and returns from it, so it
    // never starts a further one.
    if (auto expect = platform::get_env(EXPECT_VARIABLE)) {
        // The started process.
        const bool german = *expect == "1";
        // On Windows the environment may have no say in the display language, so a mismatch there
        // is skipped. With another path separator the mismatch goes on to the checks and fails
        // them.
        if (is_german_language_id(platform::user_display_language()) != german &&
            platform::path_separator() == '\\') {
            GTEST_SKIP() << "the display language is the user's setting here";
        }
        for (std::string_view other : {"auto", "", "fr"}) EXPECT_EQ(language_is_german(other), german) << other;
        EXPECT_TRUE(language_is_german("de"));
        EXPECT_FALSE(language_is_german("en"));
        return;
    }
    auto self = platform::current_executable_path();
    ASSERT_TRUE(self);
    for (const auto& [locale, german] : {std::pair{"de_AT.UTF-8", true}, std::pair{"en_GB.UTF-8", false}}) {
        SCOPED_TRACE(locale);
        platform::ProcessOptions options;
        options.program = *self;
        // The filter has to equal the suite and test name of this very test; after a rename it
        // would select nothing.
        options.args = {std::string("--gtest_filter=") + AUTO_TEST};
        options.extra_env = {{"LANGUAGE", locale}, {"LC_ALL", locale}, {"LC_MESSAGES", locale},
                             {"LANG", locale}, {EXPECT_VARIABLE, german ? "1" : "0"}};
        auto run = platform::run_captured(options, "", std::chrono::seconds(120));
        ASSERT_TRUE(run) << run.error().text();
        // A skipped test still ends with exit code 0, so the skip is read from the output and
        // passed on. It leaves the whole test, including a locale still to come.
        if (run->stdout_bytes.find("[  SKIPPED ]") != std::string::npos) {
            GTEST_SKIP() << "the display language is the user's setting here";
        }
        EXPECT_EQ(run->exit_code, 0) << run->stdout_bytes;
        // The exit code alone does not prove that a test ran, since a filter that matches nothing
        // can end with 0 as well.
        EXPECT_NE(run->stdout_bytes.find("[  PASSED  ] 1 test"), std::string::npos) << run->stdout_bytes;
    }
}

}  // namespace
}  // namespace quillmarsh
