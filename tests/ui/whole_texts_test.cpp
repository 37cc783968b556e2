// Whole texts at the window's default and minimum sizes, through the headless harness: the
// footer grows with its wrapped status line, long outside texts wrap inside the central panel
// left of its scrollbar, and a row of buttons goes on in the next line where it is full; at 100 %
// and at 150 % display scaling.
#include <algorithm>
#include <chrono>

#include "install/launcher_update.hpp"
#include "install/running_programs.hpp"
#include "main_page.hpp"
#include "platform/process.hpp"
#include "ui/style.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;

// Sizes in points.
const ImVec2 DEFAULT_SIZE(860, 520);
const ImVec2 MINIMUM_SIZE(640, 400);
constexpr float PANEL_MARGIN = 28;   // the footer's and the central panel's side margins
constexpr float FOOTER_BOTTOM = 12;  // the footer's bottom margin
constexpr float FOOTER_MIN_HEIGHT = 20;
constexpr float SLACK = 0.5f;        // the toolkit rounds positions to whole pixels

const std::string LONG_PATH =
    "C:\\Users\\Annemarie Quellenberg-Hohenstein\\AppData\\Local\\Quillmarsh\\Apps\\morvia\\1.4.2-beta.7\\"
    "morvia-app.exe";

ImGuiWindow* window_named(std::string_view prefix) {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).starts_with(prefix) && window->WasActive) return window;
    }
    return nullptr;
}

// The parameter is the display scaling: the window's sizes in points times it in pixels.
class WholeTextsTest : public test::MainPageTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        MainPageTest::SetUp();
        ui::rescale_ui(GetParam());
    }
    // Shows the page at a window size in points.
    void show_at(ImVec2 size) {
        ui.set_display(ui::pt(size.x, size.y));
        ui.frames(3);  // a scrollbar shows from the frame after the contents outgrew the area
    }
    // The edge left of the central panel's scrollbar, where its contents must end.
    float central_edge() const {
        ImGuiWindow* details = window_named("central/details");
        EXPECT_TRUE(details);
        float scrollbar = details && details->ScrollbarY ? ImGui::GetStyle().ScrollbarSize : 0.0f;
        return ImGui::GetIO().DisplaySize.x - ui::pt(PANEL_MARGIN) - scrollbar;
    }
    // The items of the central panel that end past its edge, with where they end, over the whole
    // page: the toolkit names only the widgets in view, so the page is scrolled through.
    std::vector<std::string> cut_in_central_panel() {
        std::vector<std::string> cut;
        ImGuiWindow* details = window_named("central/details");
        if (!details) return {"no details area"};
        for (float y = 0;; y += details->InnerRect.GetHeight() * 0.5f) {
            ImGui::SetScrollY(details, y);
            ui.frames(2);
            const float edge = central_edge();
            for (const auto& item : ui.items()) {
                if (!item.window.starts_with("central") || item.label.empty()) continue;
                std::string where = item.label + " ends at " + std::to_string(item.rect.Max.x);
                if (item.rect.Max.x > edge + SLACK && std::find(cut.begin(), cut.end(), where) == cut.end()) {
                    cut.push_back(where);
                }
            }
            if (y >= details->ScrollMax.y) break;
        }
        ImGui::SetScrollY(details, 0);
        ui.frames(2);
        return cut;
    }
    // A widget of any part of the page, scrolled into view.
    const test::UiItem* find_on_page(std::string_view label) {
        ImGuiWindow* details = window_named("central/details");
        for (float y = 0; details; y += details->InnerRect.GetHeight() * 0.5f) {
            ImGui::SetScrollY(details, y);
            ui.frames(2);
            if (const auto* item = ui.find(label)) return item;
            if (y >= details->ScrollMax.y) break;
        }
        return nullptr;
    }
    const test::UiItem& footer_item(std::string_view label) {
        const auto* item = ui.find(label);
        EXPECT_TRUE(item) << label;
        EXPECT_EQ(item->window, "footer") << label;
        return *item;
    }
};

TEST_P(WholeTextsTest, TheFooterWrapsItsStatusAndGrowsSoTheLanguageBoxStaysInside) {
    const std::vector<std::string> statuses = {
        "",
        "Program removed",
        "Morvia was not started: The system cannot find the file specified. (os error 2) The program file "
        "C:\\Program Files\\Morvia\\morvia.exe was moved or deleted; choose it again.",
        "first line\nsecond line",
        "Morvia was not started: one\ntwo\nthree, and a line long enough to wrap at the narrower width of the "
        "window at its minimum size",
    };
    for (ImVec2 size : {DEFAULT_SIZE, MINIMUM_SIZE}) {
        for (const auto& status : statuses) {
            SCOPED_TRACE(std::to_string(size.x) + " points wide, status \"" + status + "\"");
            app.status = status;
            show_at(size);
            ImGuiWindow* footer = window_named("footer");
            ImGuiWindow* central = window_named("central");
            ASSERT_TRUE(footer && central);
            const test::UiItem& language = footer_item("##language");
            if (!status.empty()) {
                const test::UiItem& line = footer_item(status);
                EXPECT_LE(line.rect.Max.x, ui::pt(size.x - PANEL_MARGIN) + SLACK);
                EXPECT_GE(line.rect.Min.y, footer->Pos.y);
                EXPECT_GE(language.rect.Min.y, line.rect.Max.y) << "the language row sits below the whole status";
            }
            EXPECT_LE(language.rect.Max.y, ui::pt(size.y - FOOTER_BOTTOM) + SLACK) << "the language box stays inside";
            EXPECT_FLOAT_EQ(central->Pos.y + central->Size.y, footer->Pos.y) << "the central panel ends above it";
            EXPECT_GE(footer->Size.y, ui::pt(FOOTER_MIN_HEIGHT));
        }
    }
    // A German status line is wrapped as it is drawn, translated.
    UI_GERMAN.store(true);
    app.status = "Program removed";
    show_at(MINIMUM_SIZE);
    EXPECT_LE(footer_item("Programm entfernt").rect.Max.x, ui::pt(MINIMUM_SIZE.x - PANEL_MARGIN) + SLACK);
}

TEST_P(WholeTextsTest, LongOutsideTextsWrapInsideTheCentralPanel) {
    morvia().exe = LONG_PATH;
    morvia().version = "1.4.2-beta.7 (build 2026-12-01, commit 3f9a2c41d7e05b6a, channel early-access)";
    app.core.control = Control{};
    app.core.control->launcher.latest = "0.1.10";
    app.core.control->launcher.installer_url = "https://example.test/setup.exe";
    Message news;
    news.id = "n1";
    news.title = "Scheduled maintenance of the sign-in service on Saturday night between two and four o'clock";
    news.body = "During the maintenance window the launcher keeps working offline with your stored sign-in.";
    app.core.messages = {news};
    Extra extra;
    extra.name = "Sample projects for the first steps, with textures, brushes and a long guide";
    extra.description = "Twelve small projects that show the tools one at a time; unpack them into your "
                        "projects folder and open them from the start screen.";
    extra.version = "2026.12";
    app.core.extras = {extra};
    sign_in("Annemarie Quellenberg-Hohenstein", "annemarie.quellenberg-hohenstein@example.test");
    const std::vector<std::string> update_statuses = {
        "Checked and saved: C:\\Users\\Annemarie Quellenberg-Hohenstein\\Downloads\\"
        "quillmarsh-launcher-setup-0.1.10.exe",
        "Not installed: curl: (7) Failed to connect to downloads.quillmarsh.example port 443 after 2 ms: "
        "Could not connect to server",
    };
    for (const auto& update : update_statuses) {
        set_launcher_update_status(update);
        for (ImVec2 size : {DEFAULT_SIZE, MINIMUM_SIZE}) {
            SCOPED_TRACE(std::to_string(size.x) + " points wide, " + update);
            show_at(size);
            ASSERT_TRUE(ui.shows(update));
            ASSERT_TRUE(ui.shows(LONG_PATH));
            EXPECT_EQ(cut_in_central_panel(), std::vector<std::string>{});
        }
    }
    set_launcher_update_status("");
}

// A program that stays running while the page is drawn: the sample child, listed as Morvia.
class RunningChild {
public:
    RunningChild() {
        platform::ProcessOptions options;
        options.program = QM_TEST_CHILD_EXE;
        options.args = {"sleep", "60000"};
        auto process = platform::spawn_process(options);
        EXPECT_TRUE(process);
        if (!process) return;
        std::lock_guard lock(RUNNING_PROGRAMS.lock);
        RUNNING_PROGRAMS.list.push_back({"morvia", std::move(*process)});
    }
    ~RunningChild() {
        std::lock_guard lock(RUNNING_PROGRAMS.lock);
        for (auto& running : RUNNING_PROGRAMS.list) {
            if (running.process->terminate(1)) (void)running.process->wait_for(10s);
        }
        prune_exited_programs(RUNNING_PROGRAMS.list);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
};

TEST_P(WholeTextsTest, TheActionsRowOfARunningProgramGoesOnInTheNextLineWhereItIsFull) {
    morvia().exe = LONG_PATH;
    morvia().version = "1.4.2";
    RunningChild child;
    for (bool german : {false, true}) {
        UI_GERMAN.store(german);
        for (ImVec2 size : {DEFAULT_SIZE, MINIMUM_SIZE}) {
            SCOPED_TRACE(std::to_string(size.x) + (german ? " points wide, German" : " points wide, English"));
            show_at(size);
            EXPECT_EQ(cut_in_central_panel(), std::vector<std::string>{});
            // The whole row in view in one frame.
            ASSERT_TRUE(find_on_page(translate("Choose file...")));
            std::vector<test::UiItem> buttons;
            for (const char* text : {"  Running  ", "Close", "Force quit", "Show folder", "Choose file..."}) {
                const auto* button = ui.find(translate(text));
                ASSERT_TRUE(button) << translate(text);
                buttons.push_back(*button);
            }
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                    EXPECT_FALSE(buttons[i].rect.Overlaps(buttons[j].rect)) << buttons[i].label << buttons[j].label;
                }
            }
            if (size.x == DEFAULT_SIZE.x && !german) {
                // Where the width suffices, the row stays one row.
                for (const auto& button : buttons) EXPECT_FLOAT_EQ(button.rect.Min.y, buttons[0].rect.Min.y);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, WholeTextsTest, ::testing::Values(1.0f, 1.5f));

}  // namespace
}  // namespace quillmarsh
