// The registration screen through the headless harness: the send button's rules, the mismatch
// line, the country picker, the age text, the terms row, the form it sends and its links.
#include "ui/register_screen.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "lang/lang.hpp"
#include "page_recorder.hpp"
#include "ui/countries.hpp"
#include "ui/style.hpp"

namespace quillmarsh {
namespace {

// Drives the registration screen by writing into app.core, drawing frames and reading back the
// items, and by clicking and typing as a user would. A sent form, a started job or an opened link
// ends up in the recorders, where the test compares it with the fields. Some tests also look into
// ImGui's own windows, because the size and place of the country popup do not show in the items.
// Widgets and popups need a frame to appear or to take in a change, so the calls to ui.frame()
// between a step and its check matter.
constexpr const char* CREATE = "  Create account  ";
const std::string FIVE_A_UMLAUTS = "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4";  // 10 bytes, 5 characters

// The version is fixed at "3", which is why the tests look for "(3)" in a document row and for "3"
// in the accepted documents.
LegalDoc doc(std::string id, std::string title, bool required, std::string url = "https://example.test/doc") {
    LegalDoc d;
    d.id = std::move(id);
    d.title = std::move(title);
    d.version = "3";
    d.url = std::move(url);
    d.required = required;
    return d;
}

class RegisterScreenTest : public ::testing::Test {
protected:
    // Draws the whole app, not the screen alone, so a click can also change the screen. The
    // language flag is global and outlives a test, so it is set to English here and again at the
    // end.
    void SetUp() override {
        UI_GERMAN.store(false);
        ui.set_draw([this] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
        });
        ui.frames(2);
    }
    void TearDown() override { UI_GERMAN.store(false); }
    // A form that may be sent: one required document ticked, one optional not.
    void fill_valid() {
        // Sets each field the button depends on, including busy, so a loop can call this before
        // every case and undo what the last one changed.
        app.core.email = "ana@example.test";
        app.core.password = FIVE_A_UMLAUTS;
        app.core.password_repeat = FIVE_A_UMLAUTS;
        app.core.age_ok = true;
        app.core.beta_ok = true;
        app.core.newsletter = false;
        app.core.busy = false;
        app.core.legal = Legal{};
        app.core.pending_docs = {{doc("terms", "Terms of use", true), true},
                                 {doc("privacy", "Privacy notice", false), false}};
    }
    // Draws a frame first, since the items still show the state before the latest change. A
    // missing button fails the test and counts as disabled.
    bool create_enabled() {
        ui.frame();
        const auto* item = ui.find(CREATE);
        EXPECT_TRUE(item);
        return item && !item->disabled;
    }

    // The recorders stand before app, so they are in place when it is built and are destroyed
    // after it.
    test::RecordedServices services;
    test::RecordedPages pages;
    test::UiHarness ui{ImVec2(860, 1400)};
    LauncherApp app = test::make_test_app(Screen::CreateAccount);
};

// Each case changes one thing in a form that may be sent, so a disabled button has a single cause.
// The password limit counts bytes: nine ASCII characters are too few and ten are enough, but so
// are five umlauts of two bytes each.
TEST_F(RegisterScreenTest, TheButtonNeedsEveryRequiredTickAndAValidForm) {
    struct Case {
        const char* what;
        void (*change)(AppCore&);
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"valid, five a-umlauts are 10 bytes", [](AppCore&) {}, true},
        {"required document unticked", [](AppCore& c) { c.pending_docs[0].checked = false; }, false},
        {"optional document ticked", [](AppCore& c) { c.pending_docs[1].checked = true; }, true},
        {"no @", [](AppCore& c) { c.email = "ana.example.test"; }, false},
        {"nine bytes", [](AppCore& c) { c.password = c.password_repeat = "123456789"; }, false},
        {"ten bytes", [](AppCore& c) { c.password = c.password_repeat = "1234567890"; }, true},
        {"passwords differ", [](AppCore& c) { c.password_repeat = "1234567890"; }, false},
        {"age unticked", [](AppCore& c) { c.age_ok = false; }, false},
        {"beta unticked", [](AppCore& c) { c.beta_ok = false; }, false},
        {"busy", [](AppCore& c) { c.busy = true; }, false},
        {"newsletter and name do not count", [](AppCore& c) { c.newsletter = false; c.display_name.clear(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the change, or the case's own edit would be overwritten.
        fill_valid();
        c.change(app.core);
        EXPECT_EQ(create_enabled(), c.enabled);
    }
}

// The line depends on the repeat field, not on the password: it shows for an empty password with
// repeat "x", and stays away for password "something" with an empty repeat, although both pairs
// differ.
TEST_F(RegisterScreenTest, MismatchLineOnlyWhileTheRepeatIsNotEmpty) {
    const std::string line = "The two passwords are different.";
    app.core.password = "";
    app.core.password_repeat = "x";
    ui.frame();
    EXPECT_TRUE(ui.shows(line)) << "also while the password is empty";
    app.core.password = "x";
    ui.frame();
    EXPECT_FALSE(ui.shows(line));
    app.core.password_repeat = "";
    app.core.password = "something";
    ui.frame();
    EXPECT_FALSE(ui.shows(line));
}

TEST_F(RegisterScreenTest, ClosedCountryBoxShowsTheRowInTheInterfaceLanguage) {
    ui.frame();
    EXPECT_TRUE(ui.shows("Germany (DE)"));
    UI_GERMAN.store(true);
    ui.frame();
    EXPECT_TRUE(ui.shows("Deutschland (DE)"));
    // Any case of a known code finds its row; an unknown value shows as it is.
    EXPECT_EQ(country_face("at", false), "Austria (AT)");
    EXPECT_EQ(country_face("QQ", true), "QQ");
}

// The list on its own, in a window tall enough for every kept row.
std::vector<std::string> listed(test::UiHarness& ui) {
    // Returns the country rows in the order they were drawn. The suffix of the raw label tells
    // them from other widgets such as the search field.
    std::vector<std::string> rows;
    for (const auto& item : ui.items()) {
        if (item.raw_label.ends_with("###selectable")) rows.push_back(item.label);
    }
    return rows;
}

// Runs the list without the app. The draw function holds country, search and german by reference,
// so a value changed here takes effect in the next frame, and a click writes back into the same
// variables.
TEST(CountryList, QueriesKeepTheTableOrderAndAClickChoosesAndClearsTheSearch) {
    UI_GERMAN.store(false);
    test::UiHarness ui{ImVec2(860, 4000)};
    std::string country = "DE";
    std::string search;
    bool german = false;
    ui.set_draw([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(860, 4000));
        ImGui::Begin("list");
        draw_country_list(country, search, german);
        ImGui::End();
    });
    // The spaces around the query are ignored, and the German name matches although the list is
    // shown in English; the language only decides which name is drawn.
    search = " \xC3\x96st ";  // " Öst "
    ui.frame();
    EXPECT_EQ(listed(ui), std::vector<std::string>{"Austria (AT)"});
    german = true;
    ui.frame();
    EXPECT_EQ(listed(ui), std::vector<std::string>{"\xC3\x96sterreich (AT)"});
    german = false;
    // Matches the country code, in lower case too.
    search = "xk";
    ui.frame();
    EXPECT_EQ(listed(ui), std::vector<std::string>{"Kosovo (XK)"});
    search = "ch";
    ui.frame();
    std::vector<std::string> codes;
    // Takes the two letters before the closing bracket: "Austria (AT)" has 12 characters, so 2
    // characters from index 9 give "AT".
    for (const auto& row : listed(ui)) codes.push_back(row.substr(row.size() - 3, 2));
    // The query is looked for in both names and in the code: Germany is kept for "Deutschland",
    // China for its name, Switzerland already for its code. The rows stay in the table's order and
    // are not sorted by how well they match.
    EXPECT_EQ(codes, (std::vector<std::string>{"DE", "AT", "CH", "LI", "FR", "GB", "SE", "CZ", "GR", "AZ", "KZ", "CL",
                                               "DO", "CN", "BD", "AE"}));
    ASSERT_TRUE(ui.click("Switzerland (CH)"));
    EXPECT_EQ(country, "CH");
    EXPECT_EQ(search, "");
    ui.frame();
    // The click emptied the search, so the next frame lists the whole table again.
    EXPECT_EQ(listed(ui).size(), COUNTRIES.size());
}

// Goes through the real popup: the typed text lands in app.core.country_search, and a choice
// stores the code, empties the search and changes the text in the closed box.
TEST_F(RegisterScreenTest, TheCountryPopupSearchesAndChooses) {
    ASSERT_TRUE(ui.click("##country"));
    ui.frame();  // the popup finds its place in its first frame
    EXPECT_TRUE(ui.shows("Search ..."));
    ASSERT_TRUE(ui.type_into("##country_search", "xk"));
    EXPECT_EQ(app.core.country_search, "xk");
    ASSERT_TRUE(ui.click("Kosovo (XK)"));
    EXPECT_EQ(app.core.country, "XK");
    EXPECT_EQ(app.core.country_search, "");
    ui.frame();
    EXPECT_TRUE(ui.shows("Kosovo (XK)"));
}

// The popup of the open country box, and the list area inside it.
ImGuiWindow* open_popup() {
    // Null when no popup is open. A popup that was just opened gets its window when it is first
    // drawn, so draw a frame after the click before asking.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
}

ImGuiWindow* country_list_area() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        // ImGui keeps windows in its list after they are no longer drawn, so the name alone could
        // find the list of an earlier opening. WasActive leaves those out.
        if (std::string_view(window->Name).find("/country_list_") != std::string_view::npos && window->WasActive) {
            return window;
        }
    }
    return nullptr;
}

// The window's default and minimum sizes in points, at 100 % and 150 % display scaling.
struct ScaledSize {
    float scale;
    ImVec2 points;
    // At 150 %, 860 x 520 points become 1290 x 780 pixels.
    ImVec2 pixels() const { return ImVec2(points.x * scale, points.y * scale); }
    std::string name() const { return std::to_string(points.x) + " points wide at " + std::to_string(scale); }
};
const ScaledSize SCALED_SIZES[] = {
    {1.0f, {860, 520}}, {1.0f, {640, 400}}, {1.5f, {860, 520}}, {1.5f, {640, 400}}};

// With an empty search the table is taller than the list may be, so the list stops at 240 points,
// which is 360 pixels at 150 %, and scrolls. The popup around it must have nothing to scroll, or
// there would be two scroll bars side by side.
TEST_F(RegisterScreenTest, TheCountryPopupIsAsTallAsItsContentsAndTheListIsItsOneScrollArea) {
    for (const ScaledSize& at : SCALED_SIZES) {
        SCOPED_TRACE(at.name());
        // Scale and display size change together, so the window keeps the same size in points.
        ui::rescale_ui(at.scale);
        const ImVec2 size = at.pixels();
        ui.set_display(size);
        ui.frames(2);
        ASSERT_TRUE(ui.click("##country"));
        ui.frames(2);
        ImGuiWindow* popup = open_popup();
        ImGuiWindow* list = country_list_area();
        ASSERT_TRUE(popup && list);
        EXPECT_FALSE(popup->ScrollbarY) << "the popup itself never scrolls";
        EXPECT_EQ(popup->ScrollMax.y, 0.0f);
        EXPECT_TRUE(list->ScrollbarY) << "the list scrolls";
        EXPECT_FLOAT_EQ(list->Size.y, 240.0f * at.scale);
        // The search field stays in view above the list, and the popup inside the window.
        const auto* search = ui.find("##country_search");
        ASSERT_TRUE(search);
        EXPECT_LE(search->rect.Max.y, list->Pos.y);
        EXPECT_GE(popup->Pos.y, 0.0f);
        EXPECT_LE(popup->Pos.y + popup->Size.y, size.y);
        ImGui::ClosePopupToLevel(0, false);  // for the next size
        ui.frames(2);
    }
}

TEST_F(RegisterScreenTest, TheCountryListIsAsTallAsItsRowsUpTo240Points) {
    struct Case {
        const char* query;
        std::size_t rows;
    };
    // The counts cover a list that is cut off, short lists that fit, and no match at all, where
    // the list area is not drawn.
    const std::vector<Case> cases = {{"", COUNTRIES.size()}, {"ch", 16}, {"xk", 1}, {"ge", 6}, {"zzz", 0}};
    for (float scale : {1.0f, 1.5f}) {
        ui::rescale_ui(scale);
        ui.set_display(ImVec2(860 * scale, 1400 * scale));
        ui.frames(2);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "'" << c.query << "' at " << scale);
            // Put straight into the state instead of typed; opening the popup keeps a search that
            // is already there.
            app.core.country_search = c.query;
            ASSERT_TRUE(ui.click("##country"));
            ui.frames(3);
            ImGuiWindow* list = country_list_area();
            if (c.rows == 0) {
                EXPECT_EQ(list, nullptr) << "no rows, no list";
            } else {
                ASSERT_TRUE(list);
                // There is one gap fewer than there are rows: 6 rows have 5 gaps between them, so
                // the spacing after the last row is taken off.
                const float rows_height =
                    c.rows * ImGui::GetTextLineHeightWithSpacing() - ImGui::GetStyle().ItemSpacing.y;
                EXPECT_FLOAT_EQ(list->Size.y, std::min(rows_height, 240.0f * scale));
                EXPECT_EQ(list->ScrollbarY, rows_height > 240.0f * scale);
            }
            // Closes the popup so that the next case's click on the box opens it again.
            ImGui::ClosePopupToLevel(0, false);
            ui.frames(2);
        }
    }
}

// The popup must shrink to the rows the search leaves and still touch the box, whichever side it
// opens on. A gap would show if it were placed by the height of the full list.
TEST_F(RegisterScreenTest, TheCountryPopupEndsAtItsLastRowAndTouchesTheBox) {
    // Low in the smallest window: one match fits below the box, nine open the popup above it.
    struct Case {
        const char* query;
        const char* last_row;
        bool above;
    };
    const Case cases[] = {{"xk", "Kosovo (XK)", false}, {"or", "Morocco (MA)", true}};
    for (const ScaledSize& at : {ScaledSize{1.0f, {640, 400}}, ScaledSize{1.5f, {640, 400}}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << at.name() << " '" << c.query << "'");
            ui::rescale_ui(at.scale);
            ui.set_display(at.pixels());
            ui.frames(2);
            const auto* box = ui.find("##country");
            ASSERT_TRUE(box);
            // Keeps the box's edges from before the click; the popup is measured against them
            // below.
            const ImRect box_rect = box->rect;
            ASSERT_TRUE(ui.click("##country"));
            ui.frame();
            // Goes to the search field without a click, as the field takes the focus when the
            // popup opens. The height depends on the rows that are left, so the popup is measured
            // some frames later.
            ImGui::GetIO().AddInputCharactersUTF8(c.query);
            ui.frames(3);
            ImGuiWindow* popup = open_popup();
            ASSERT_TRUE(popup);
            const float top = popup->Pos.y;
            const float bottom = popup->Pos.y + popup->Size.y;
            if (c.above) {
                // Above the box the popup's lower edge meets the box's upper edge; below it, the
                // popup's upper edge meets the box's lower one. One pixel is allowed for rounding.
                EXPECT_NEAR(bottom, box_rect.Min.y, 1.0f) << "it opened above the box";
            } else {
                EXPECT_NEAR(top, box_rect.Max.y, 1.0f) << "it opened below the box";
            }
            const auto* last = ui.find(c.last_row);
            ASSERT_TRUE(last);
            // The rows fill the list, and the list ends the popup.
            ImGuiWindow* list = country_list_area();
            ASSERT_TRUE(list);
            // Nothing to scroll means all rows fit. After the list only the popup's padding may
            // follow, and after the last row at most one item spacing.
            EXPECT_EQ(list->ScrollMax.y, 0.0f);
            EXPECT_NEAR(list->Pos.y + list->Size.y, bottom - popup->WindowPadding.y, 1.0f);
            EXPECT_NEAR(last->rect.Max.y, list->Pos.y + list->Size.y, ImGui::GetStyle().ItemSpacing.y);
            ImGui::ClosePopupToLevel(0, false);
            app.core.country_search.clear();
            ui.frames(2);
        }
    }
}

TEST_F(RegisterScreenTest, EscapeClosesTheCountryPickerWithoutChoosing) {
    ASSERT_TRUE(ui.click("##country"));
    ui.frame();
    ImGui::GetIO().AddInputCharactersUTF8("xk");
    ui.frames(2);
    ASSERT_TRUE(ui.has("Kosovo (XK)"));
    // An active item is needed here: Escape has to close the popup while the field is being
    // edited, when ImGui's text field also reacts to that key.
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the search field has the keyboard";
    ui.press_escape();
    ui.frame();
    EXPECT_EQ(open_popup(), nullptr);
    EXPECT_FALSE(ui.has("##country_search"));
    EXPECT_EQ(app.core.country, "DE");
    EXPECT_TRUE(ui.shows("Germany (DE)"));
    // A text field in ImGui normally goes back to its old text on Escape; the search must keep
    // what was typed.
    EXPECT_EQ(app.core.country_search, "xk") << "the search as typed";
}

TEST_F(RegisterScreenTest, TheSearchTakesTheFocusAsThePopupOpensAndAChoiceClosesIt) {
    ASSERT_TRUE(ui.click("##country"));
    // Typed at once, without a click into the field: the window draws a frame after the one
    // that opened the popup, and the field has the focus from then on.
    ui.frame();
    ImGui::GetIO().AddInputCharactersUTF8("ch");
    ui.frame();
    EXPECT_EQ(app.core.country_search, "ch");
    ui.frame();
    using Rows = std::vector<std::string>;
    // Five rows are enough to tell the lists apart: with "ch" the fifth is France, with an empty
    // search it is Luxembourg. The minimum keeps a shorter list from being filled up with empty
    // strings.
    auto first_five = [&] {
        Rows rows = listed(ui);
        rows.resize(std::min<std::size_t>(rows.size(), 5));
        return rows;
    };
    EXPECT_EQ(first_five(), (Rows{"Germany (DE)", "Austria (AT)", "Switzerland (CH)", "Liechtenstein (LI)", "France (FR)"}));
    ASSERT_TRUE(ui.click("Switzerland (CH)"));
    EXPECT_EQ(app.core.country, "CH");
    ui.frame();
    EXPECT_EQ(open_popup(), nullptr) << "the choice closed the popup";
    EXPECT_FALSE(ui.has("##country_search"));
    EXPECT_TRUE(ui.shows("Switzerland (CH)"));
    // The next click on the box opens it again, with an empty search.
    ASSERT_TRUE(ui.click("##country"));
    ui.frame();
    EXPECT_NE(open_popup(), nullptr);
    EXPECT_EQ(first_five(),
              (Rows{"Germany (DE)", "Austria (AT)", "Switzerland (CH)", "Liechtenstein (LI)", "Luxembourg (LU)"}));
}

// Until the terms have arrived the age text falls back to 16, and it does so again for a minimum
// age of 0.
TEST_F(RegisterScreenTest, AgeTextFollowsTheTermsAndTryAgainAsksOnceMorePerClick) {
    ui.frame();
    EXPECT_TRUE(ui.shows("I am at least 16 years old."));
    EXPECT_TRUE(ui.shows("Loading the terms ..."));
    app.core.error = "earlier";
    // Forgets requests made earlier, so the two entries below come from the two clicks.
    services.started.clear();
    ASSERT_TRUE(ui.click("Try again"));
    ASSERT_TRUE(ui.click("Try again"));
    EXPECT_EQ(services.started, (std::vector<std::string>{"legal", "legal"}));
    // Asking for the terms again must not lock the form or wipe an error the user may still be
    // reading.
    EXPECT_FALSE(app.core.busy);
    EXPECT_EQ(app.core.error, "earlier");
    Legal legal;
    legal.min_age = 18;
    app.core.legal = legal;
    ui.frame();
    EXPECT_TRUE(ui.shows("I am at least 18 years old."));
    EXPECT_FALSE(ui.has("Try again"));
    EXPECT_FALSE(ui.shows("Loading the terms ..."));
    app.core.legal->min_age = 0;
    ui.frame();
    EXPECT_TRUE(ui.shows("I am at least 16 years old."));
}

TEST_F(RegisterScreenTest, DocumentRowsReadByIdAndOpenOnlyWebLinks) {
    fill_valid();
    app.core.pending_docs = {{doc("privacy", "Privacy notice", true), false},
                             {doc("terms", "Terms of use", true, "javascript:alert(1)"), false}};
    ui.frame();
    const auto& items = ui.items();
    // Gives the item's place in drawing order, so comparing two results tells which text comes
    // first.
    auto at = [&](std::string_view label) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].label == label) return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_LT(at("I have read the"), at("Privacy notice"));
    EXPECT_LT(at("I accept the"), at("Terms of use"));
    EXPECT_GT(at("I accept the"), at("Privacy notice"));
    EXPECT_TRUE(ui.shows("(3)"));
    ASSERT_TRUE(ui.click("Privacy notice"));
    ASSERT_TRUE(ui.click("Terms of use"));
    // Both titles were clicked, but the javascript: address is not passed on.
    EXPECT_EQ(pages.links, std::vector<std::string>{"https://example.test/doc"});
}

TEST_F(RegisterScreenTest, LongDocumentTitlesGoBelowTheTickAndWrapInsideTheColumn) {
    const std::string title =
        "Terms of use of the Quillmarsh launcher, its programs and the services behind them, with the annex on "
        "data processing";
    // Has no space to wrap at, so it must be broken inside the word to stay in the column.
    const std::string word(90, 'W');  // one word longer than the column
    app.core.legal = Legal{};
    app.core.pending_docs = {{doc("terms", title, true), false}, {doc("privacy", word, true), false}};
    for (const ScaledSize& at : SCALED_SIZES) {
        SCOPED_TRACE(at.name());
        ui::rescale_ui(at.scale);
        ui.set_display(at.pixels());
        ui.frames(3);
        ImGuiWindow* column = nullptr;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(window->Name).starts_with("central/signed_out_column")) column = window;
        }
        ASSERT_TRUE(column);
        for (const std::string& shown : {title, word, std::string("(3)")}) {
            const auto* item = ui.find(shown);
            ASSERT_TRUE(item) << shown;
            // The right edge is checked against the visible inside of the column, with half a
            // pixel for rounding. The version "(3)" is checked too, as it could be pushed out by a
            // long title.
            EXPECT_LE(item->rect.Max.x, column->InnerRect.Max.x + 0.5f) << shown;
        }
        EXPECT_GT(ui.find(title)->rect.Min.y, ui.find("I accept the")->rect.Min.y) << "the long title starts below";
    }
    // A click anywhere on its lines opens it.
    ui.set_display(ImVec2(860, 1400));
    ui.frames(2);
    ASSERT_TRUE(ui.click(title));
    EXPECT_EQ(pages.links, std::vector<std::string>{"https://example.test/doc"});
}

// With no title there is no link text to draw, but the tick, the version and the rows below must
// still work. The optional notice stays unticked, so the form names the terms alone.
TEST_F(RegisterScreenTest, AnEmptyDocumentTitleDrawsAndTheFormStillSends) {
    fill_valid();
    app.core.pending_docs = {{doc("terms", "", true), false}, {doc("privacy", "Privacy notice", false), false}};
    ui.frames(3);
    EXPECT_TRUE(ui.shows("(3)"));
    EXPECT_TRUE(ui.has("Privacy notice"));
    ASSERT_TRUE(ui.click("I accept the"));
    EXPECT_TRUE(app.core.pending_docs[0].checked);
    ASSERT_TRUE(create_enabled());
    ASSERT_TRUE(ui.click(CREATE));
    ASSERT_EQ(pages.forms.size(), 1u);
    EXPECT_EQ(pages.forms[0].accepted, (std::vector<DocVersion>{{"terms", "3"}}));
}

// Trimming happens in the copy that is sent: the address in app.core keeps its spaces and tab. The
// country is also put in upper case, " at " becoming "AT", and accepted documents keep their
// order.
TEST_F(RegisterScreenTest, CreateAccountSendsTheTrimmedFormAndKeepsTheFields) {
    fill_valid();
    app.core.email = "  ana@example.test \t";
    app.core.display_name = " Ana ";
    app.core.country = " at ";
    app.core.newsletter = true;
    app.core.pending_docs[1].checked = true;
    // Gives the click an old error to clear; with an empty one the check below would prove
    // nothing.
    app.core.error = "old";
    ui.frame();
    ASSERT_TRUE(ui.click(CREATE));
    ASSERT_EQ(pages.forms.size(), 1u);
    const RegistrationForm& form = pages.forms[0];
    EXPECT_EQ(form.email, "ana@example.test");
    EXPECT_EQ(form.password, FIVE_A_UMLAUTS);
    EXPECT_EQ(form.display_name, "Ana");
    EXPECT_EQ(form.country, "AT");
    EXPECT_EQ(form.accepted, (std::vector<DocVersion>{{"terms", "3"}, {"privacy", "3"}}));
    EXPECT_EQ(form.locale, "en");
    EXPECT_TRUE(form.marketing_opt_in);
    // The click itself sets busy, and the next frame disables the button, so the same form cannot
    // be sent twice.
    EXPECT_TRUE(app.core.busy);
    EXPECT_EQ(app.core.error, "");
    EXPECT_EQ(app.core.email, "  ana@example.test \t");
    EXPECT_TRUE(ui.shows("One moment ..."));
    ui.frame();
    EXPECT_TRUE(ui.find(CREATE)->disabled);
    // An unticked optional document is left out.
    EXPECT_EQ(collect_accepted_docs({{doc("a", "A", false), false}, {doc("b", "B", true), true}}),
              (std::vector<DocVersion>{{"b", "3"}}));
}

// Leaving the screen changes the screen and the error and starts no job. The form, password and
// ticks included, stays in app.core for a return.
TEST_F(RegisterScreenTest, BackToSignInClearsTheErrorAndKeepsTheForm) {
    fill_valid();
    app.core.error = "That address is taken.";
    ui.frame();
    ASSERT_TRUE(ui.click("Back to sign in"));
    EXPECT_EQ(app.core.screen, Screen::SignIn);
    EXPECT_EQ(app.core.error, "");
    EXPECT_EQ(app.core.email, "ana@example.test");
    EXPECT_EQ(app.core.password, FIVE_A_UMLAUTS);
    EXPECT_TRUE(app.core.age_ok);
    EXPECT_TRUE(app.core.pending_docs[0].checked);
    EXPECT_TRUE(pages.started.empty());
}

}  // namespace
}  // namespace quillmarsh
