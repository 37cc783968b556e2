#pragma once
// A fixture for the details page: the main screen with the built-in program in temporary
// folders, recorded workers and page services, and a fixed clock.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "install/catalogue.hpp"
#include "lang/lang.hpp"
#include "page_recorder.hpp"
#include "server/session.hpp"
#include "server/starts_blocked.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::test {

class MainPageTest : public ::testing::Test {
protected:
    // At a content scale other than 1 the fonts and the style are made at it.
    explicit MainPageTest(float scale = 1.0f) : ui(ImVec2(1000, 1400), scale) {}
    void SetUp() override {
        UI_GERMAN.store(false);
        env.set("APPDATA", dir.file("roaming"));
        env.set("LOCALAPPDATA", dir.file("local"));
        env.set("USERPROFILE", dir.file("profile"));
        set_starts_blocked_reason(std::nullopt);
        SESSION.replace(std::nullopt);
        ProgramEntry entry;
        entry.entry = *find_catalogue_entry("morvia");
        entry.entry.icon = {};
        app.programs.push_back(std::move(entry));
        ui.set_draw([this] {
            ui::WindowFrame frame;
            run_frame(app, ui.gui(), frame);
        });
    }
    void TearDown() override {
        SESSION.replace(std::nullopt);
        set_starts_blocked_reason(std::nullopt);
        UI_GERMAN.store(false);
    }
    ProgramEntry& morvia() { return app.programs[0]; }
    void sign_in(std::string display_name, std::string email, std::string access = "access-1") {
        Account account;
        account.id = "acc-1";
        account.email = std::move(email);
        account.display_name = std::move(display_name);
        SESSION.replace(Session{"refresh-1", std::move(access), account, 1});
    }
    bool enabled(std::string_view label) {
        const auto* item = ui.find(label);
        EXPECT_TRUE(item) << label;
        return item && !item->disabled;
    }
    std::string settings_file() const { return dir.file("roaming/Quillmarsh/launcher.json"); }

    TempDir dir;
    EnvGuard env;
    RecordedServices services;
    RecordedPages pages;
    UiHarness ui;
    LauncherApp app = make_test_app(Screen::Main);
};

}  // namespace quillmarsh::test
