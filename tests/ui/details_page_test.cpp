// The details page with its extras and uninstall sections through the headless harness: the
// offer, the progress, the actions and their refusals, the file choice, the extras and removal.
#include "ui/details_page.hpp"

#include "install/install_tree.hpp"
#include "main_page.hpp"
#include "platform/fs.hpp"
#include "ui/extras_section.hpp"

namespace quillmarsh {
namespace {

// The harness compares whole labels, so the two spaces at each end are needed to find the button.
constexpr const char* LAUNCH = "  Launch  ";

// Builds a release for the same id as the fixture's program, which ties the offer to that page.
// The size of 1000 is the value the install test expects to find again in the download state.
AppRelease release(std::string latest, std::string notes_url = "") {
    AppRelease r;
    r.id = "morvia";
    r.name = "Morvia";
    r.latest = std::move(latest);
    r.notes_url = std::move(notes_url);
    r.package.size = 1000;
    return r;
}

// Derives id, file and address from the name, so "Brushes" becomes "Brushes.zip" under the test
// host. The download test relies on exactly these derived values.
Extra extra(std::string name, std::string description = "", std::string version = "") {
    Extra e;
    e.id = name;
    e.name = name;
    e.file = name + ".zip";
    e.url = "https://example.test/" + e.file;
    e.description = std::move(description);
    e.version = std::move(version);
    return e;
}

// Adds two independent ways to put the program in place: install_copy writes real files below the
// temporary LOCALAPPDATA, while located sets the entry's fields and leaves the disk alone. Keeping
// them apart lets a test show whether a section depends on the located path or on the files.
class DetailsPageTest : public test::MainPageTest {
protected:
    // An installed copy: Apps\morvia\<version>\morvia-app.exe with its current.txt.
    std::string install_copy(const std::string& version) {
        std::string folder = dir.file("local/Quillmarsh/Apps/morvia");
        std::string exe = platform::join_path(platform::join_path(folder, version), "morvia-app.exe");
        test::write_text(exe, "not a program");
        test::write_text(platform::join_path(folder, "current.txt"), version + "\n");
        return exe;
    }
    void located(std::optional<std::string> exe, std::optional<std::string> version) {
        morvia().exe = std::move(exe);
        morvia().version = std::move(version);
        // Drops a version query that may still be waiting, since its answer would replace the
        // version the test has just set.
        morvia().version_rx.reset();
    }
};

TEST_F(DetailsPageTest, TheOfferFollowsTheLocatedProgramItsVersionAndTheRelease) {
    struct Case {
        std::optional<std::string> exe;
        std::optional<std::string> version;
        const char* latest;
        const char* offer;  // none: no button
        const char* version_row;
    };
    // The rows cover no program, a program whose version is still unknown, an older one, a newer
    // one and an equal one. The pair 1.10 and 1.9 shows that the parts are compared as numbers:
    // compared as text, 1.10 would sort before 1.9 and an update would be offered.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "2.0", "Install 2.0", "not installed"},
        {"/apps/morvia-app.exe", std::nullopt, "2.0", "Install 2.0", "..."},
        {"/apps/morvia-app.exe", "1.9", "2.0", "Update to 2.0", "1.9"},
        {"/apps/morvia-app.exe", "1.10", "1.9", nullptr, "1.10"},
        {"/apps/morvia-app.exe", "2.0", "2.0", nullptr, "2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latest + std::string(" over ") + c.version.value_or("none"));
        located(c.exe, c.version);
        app.core.releases = {release(c.latest, "https://example.test/notes")};
        ui.frames(2);
        // Looks for both wordings, so a row without an offer fails if either button appears; the
        // next check then settles which wording is right.
        EXPECT_EQ(ui.has("Install " + std::string(c.latest)) || ui.has("Update to " + std::string(c.latest)),
                  c.offer != nullptr);
        if (c.offer) {
            EXPECT_TRUE(ui.has(c.offer));
        }
        EXPECT_EQ(ui.has("What is new"), c.offer != nullptr);
        EXPECT_TRUE(ui.has(c.version_row));
        EXPECT_TRUE(ui.has("Available"));
        EXPECT_TRUE(ui.has(c.latest));
    }
    // Without a release there is nothing to install, so the page shows no offer even though the
    // program is missing too.
    app.core.releases.clear();
    located(std::nullopt, std::nullopt);
    ui.frame();
    EXPECT_FALSE(ui.has("Available"));
    EXPECT_FALSE(ui.shows("Install"));
    EXPECT_TRUE(ui.has("the program file was not found"));
}

TEST_F(DetailsPageTest, TheOfferStartsOneInstallAndEveryOfferWaitsWhileOneRuns) {
    sign_in("Ana", "ana@example.test", "token-1");
    app.core.releases = {release("2.0")};
    ui.frames(2);
    // One click has to do two things: hand a job to the page service and record the download in
    // the core state, where the page finds the running install.
    ASSERT_TRUE(ui.click("Install 2.0"));
    ASSERT_EQ(pages.installs.size(), 1u);
    const InstallJob& job = pages.installs[0];
    EXPECT_EQ(job.exe_name, "morvia-app.exe");
    EXPECT_EQ(job.access_token, std::optional<std::string>("token-1"));
    ASSERT_TRUE(app.core.download);
    EXPECT_EQ(app.core.download->app_id, "morvia");
    EXPECT_EQ(app.core.download->size, 1000u);
    EXPECT_EQ(app.core.download->progress, job.progress) << "one counter, shared";
    ui.frame();
    EXPECT_FALSE(enabled("Install 2.0"));
    // click returns true whenever the item exists, even a disabled one, so the proof that nothing
    // started is the unchanged job count on the next line.
    ASSERT_TRUE(ui.click("Install 2.0"));
    EXPECT_EQ(pages.installs.size(), 1u);
    // An install of another program disables this offer as well.
    app.core.download->app_id = "other";
    ui.frame();
    EXPECT_FALSE(enabled("Install 2.0"));
}

TEST_F(DetailsPageTest, TheOffersVersionIsShownAsTextNeverAsALabel) {
    // In ImGui a "##" hides the rest of a label, and "%s" or "%n" would be acted on in a format
    // string. The version comes from the release data, so it has to appear in full and reach the
    // install request unchanged.
    app.core.releases = {release("2.0##%s%n")};
    ui.frames(2);
    const auto* offer = ui.find("Install 2.0##%s%n");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->raw_label, "Install 2.0##%s%n");
    ASSERT_TRUE(ui.click("Install 2.0##%s%n"));
    EXPECT_EQ(pages.started, std::vector<std::string>{"install morvia 2.0##%s%n"});
}

TEST_F(DetailsPageTest, TheProgressFractionIsZeroWithoutASizeAndNeverAboveOne) {
    // A size of 0 means there is nothing to divide by and must give 0. Above the size the value is
    // capped: 5000 of 1000 would be 5, but the result is 1.
    EXPECT_EQ(download_fraction(500, 0), 0.0f);
    EXPECT_EQ(download_fraction(0, 1000), 0.0f);
    EXPECT_EQ(download_fraction(250, 1000), 0.25f);
    EXPECT_EQ(download_fraction(5000, 1000), 1.0f);
}

TEST_F(DetailsPageTest, AStartsBlockedReasonDisablesLaunchButNotTheOfferWhichThenStartsNothing) {
    located("/apps/morvia-app.exe", "1.0");
    app.core.releases = {release("2.0")};
    set_starts_blocked_reason("Starts are paused for maintenance.");
    ui.frames(2);
    EXPECT_TRUE(ui.has("Starts are paused for maintenance."));
    EXPECT_FALSE(enabled(LAUNCH));
    // The offer stays clickable under a blocked reason. The refusal happens on the click, which
    // sets the error and creates neither a job nor a download.
    EXPECT_TRUE(enabled("Update to 2.0"));
    ASSERT_TRUE(ui.click("Update to 2.0"));
    EXPECT_TRUE(pages.installs.empty());
    EXPECT_FALSE(app.core.download);
    EXPECT_EQ(app.core.error, "Starts are paused for maintenance.");
    EXPECT_EQ(app.core.screen, Screen::SignIn) << "no session: the sign-in screen shows the reason";
    // With a session the page stays.
    app.core.screen = Screen::Main;
    // The first click left the reason in the error field, so it is cleared to prove that the
    // second click sets it again.
    app.core.error.clear();
    sign_in("Ana", "ana@example.test");
    ui.frame();
    ASSERT_TRUE(ui.click("Update to 2.0"));
    EXPECT_EQ(app.core.screen, Screen::Main);
    EXPECT_EQ(app.core.error, "Starts are paused for maintenance.");
    EXPECT_TRUE(pages.installs.empty());
}

TEST_F(DetailsPageTest, ChooseFileTakesTheProgramNameInAnyCaseAndRefusesOthers) {
    ui.frames(2);
    // Cancelled: nothing.
    ASSERT_TRUE(ui.click("Choose file..."));
    EXPECT_EQ(pages.dialog_calls, std::vector<std::string>{"Program file|Program|exe"});
    EXPECT_TRUE(app.settings.paths.empty());
    EXPECT_EQ(app.status, "");
    // Another name.
    std::string wrong = dir.file("elsewhere/other.exe");
    test::write_text(wrong, "x");
    // The recorder hands this path back as the user's choice. A refused name must leave both the
    // settings in memory and the settings file untouched.
    pages.dialog_answer = wrong;
    ASSERT_TRUE(ui.click("Choose file..."));
    EXPECT_EQ(app.status, "That is not the program file: choose morvia-app.exe.");
    EXPECT_TRUE(app.settings.paths.empty());
    EXPECT_FALSE(platform::path_exists(settings_file()));
    // The name in capitals.
    std::string capitals = dir.file("elsewhere/MORVIA-APP.EXE");
    test::write_text(capitals, "x");
    pages.dialog_answer = capitals;
    // A marker text: it must survive, which shows that an accepted choice writes no status of its
    // own.
    app.status = "earlier";
    ASSERT_TRUE(ui.click("Choose file..."));
    EXPECT_EQ(app.settings.paths.at("morvia"), capitals);
    // Reads the settings back from disk, so the choice is known to be saved and not just held in
    // memory. The path keeps the spelling of the chosen file.
    EXPECT_EQ(load_settings().paths.at("morvia"), capitals);
    EXPECT_EQ(morvia().exe, std::optional<std::string>(capitals));
    EXPECT_EQ(app.status, "earlier");
}

TEST_F(DetailsPageTest, LaunchOfAProgramDeletedMeanwhileReportsWhy) {
    std::string exe = dir.file("elsewhere/morvia-app.exe");
    test::write_text(exe, "x");
    app.settings.paths["morvia"] = exe;
    located(exe, "1.0");
    ui.frames(2);
    ASSERT_TRUE(enabled(LAUNCH));
    // The file goes after the entry was located and the button was seen enabled, so the failure
    // has to surface through the click. The check compares the fixed start of the message because
    // the reason follows it.
    ASSERT_TRUE(platform::remove_file(exe));
    ASSERT_TRUE(ui.click(LAUNCH));
    EXPECT_TRUE(app.status.starts_with("Morvia was not started: ")) << app.status;
}

TEST_F(DetailsPageTest, ShowFolderHandsTheProgramsFolderToTheFileManager) {
    ui.frames(2);
    EXPECT_FALSE(enabled("Show folder"));
    // Joining the name onto the same folder string means the folder cut off again by the page can
    // be compared exactly. The program file is not created, so the button works from the entry's
    // path alone.
    std::string exe = platform::join_path(dir.file("elsewhere"), "morvia-app.exe");
    located(exe, "1.0");
    ui.frame();
    ASSERT_TRUE(ui.click("Show folder"));
    EXPECT_EQ(services.started, std::vector<std::string>{"explorer " + dir.file("elsewhere")});
    EXPECT_EQ(app.status, "");
}

TEST_F(DetailsPageTest, ExtrasShowOnlyForTheLocatedBuiltInProgram) {
    app.core.extras = {extra("Brushes", "Forty brushes", "1.2"), extra("Bare")};
    ui.frames(2);
    EXPECT_FALSE(ui.has("Extras")) << "no located executable";
    EXPECT_FALSE(ui.has("Download"));
    located("/apps/morvia-app.exe", "1.0");
    ui.frame();
    EXPECT_TRUE(ui.has("Extras"));
    EXPECT_TRUE(ui.has("Brushes"));
    EXPECT_TRUE(ui.has("Forty brushes"));
    EXPECT_TRUE(ui.has("1.2"));
    EXPECT_TRUE(ui.has("Bare"));
    // The extras are still loaded and the program is still located; the changed id alone makes the
    // section disappear.
    morvia().entry.id = "other";
    ui.frame();
    EXPECT_FALSE(ui.has("Extras"));
}

TEST_F(DetailsPageTest, DownloadNeedsAnAccessTokenElseTheSignInScreen) {
    located("/apps/morvia-app.exe", "1.0");
    app.core.extras = {extra("Brushes")};
    // Two ways to lack a token: no session at all, and a session whose access token is empty. Both
    // must lead to the sign-in screen with the same message.
    for (bool stored_without_token : {false, true}) {
        SCOPED_TRACE(stored_without_token ? "session from session.dat" : "no session");
        if (stored_without_token) sign_in("Ana", "ana@example.test", "");
        // Each refused download switches to the sign-in screen, so the screen and the error are
        // reset before the next round; otherwise the button would not be there to click.
        app.core.screen = Screen::Main;
        app.core.error.clear();
        ui.frames(2);
        ASSERT_TRUE(ui.click("Download"));
        EXPECT_EQ(app.core.screen, Screen::SignIn);
        EXPECT_EQ(app.core.error, "Sign in again to download the program.");
        EXPECT_TRUE(pages.extras.empty());
        ui.frame();
        EXPECT_TRUE(ui.has("Sign in again to download the program."));
    }
    sign_in("Ana", "ana@example.test", "token-1");
    app.core.screen = Screen::Main;
    ui.frames(2);
    ASSERT_TRUE(ui.click("Download"));
    ASSERT_EQ(pages.extras.size(), 1u);
    EXPECT_EQ(pages.extras[0].file, "Brushes.zip");
    EXPECT_EQ(pages.extras[0].url, "https://example.test/Brushes.zip");
    EXPECT_EQ(pages.extras[0].access_token, std::optional<std::string>("token-1"));
    EXPECT_EQ(app.status, "");
}

TEST_F(DetailsPageTest, NoUninstallWithoutCurrentTxt) {
    located("/apps/morvia-app.exe", "1.0");
    ui.frames(2);
    EXPECT_FALSE(ui.has("Uninstall"));
    // Writes the files without changing the located path, which still points to /apps. The section
    // appears all the same, so it follows current.txt in the install folder and not the place of
    // the located program.
    install_copy("1.0");
    ui.frame();
    EXPECT_TRUE(ui.has("Uninstall"));
}

TEST_F(DetailsPageTest, TheQuestionCancelsOrDropsTheChoiceSavesAndRemoves) {
    std::string exe = install_copy("1.0");
    std::string folder = dir.file("local/Quillmarsh/Apps/morvia");
    located(exe, "1.0");
    ui.frames(2);
    ASSERT_TRUE(ui.click("Uninstall"));
    EXPECT_TRUE(app.confirm_remove);
    // Lookups read the items of the last finished frame, so another frame is drawn before the
    // question that replaced the button is looked for.
    ui.frame();
    EXPECT_TRUE(ui.has("Remove Morvia from this computer? Your projects and settings stay."));
    ASSERT_TRUE(ui.click("Cancel"));
    EXPECT_FALSE(app.confirm_remove);
    EXPECT_TRUE(platform::is_directory(folder));
    ui.frame();
    EXPECT_TRUE(ui.has("Uninstall"));
    // A chosen file is dropped and saved before the removal.
    app.settings.paths["morvia"] = dir.file("elsewhere/morvia-app.exe");
    // Puts the chosen path on disk first; without this the later check that the saved paths are
    // empty would pass without any save having happened.
    save_settings(app.settings);
    ASSERT_TRUE(ui.click("Uninstall"));
    ui.frame();
    ASSERT_TRUE(ui.click("Yes, remove"));
    // The answer clears the question, the chosen path in memory and on disk, the install folder
    // and the located program. Any of these left behind would make the next frame show a program
    // that is gone.
    EXPECT_FALSE(app.confirm_remove);
    EXPECT_TRUE(app.settings.paths.empty());
    EXPECT_TRUE(load_settings().paths.empty());
    EXPECT_EQ(app.status, "Program removed");
    EXPECT_FALSE(platform::path_exists(folder));
    EXPECT_FALSE(morvia().exe);
    ui.frame();
    EXPECT_FALSE(ui.has("Uninstall"));
    EXPECT_TRUE(ui.has("not installed"));
}

TEST_F(DetailsPageTest, TheQuestionBelongsToTheApplicationNotToOnePage) {
    // Sets the flag before any section is drawn. A page without the section must neither show the
    // question nor reset the flag, so the question is still open once current.txt exists.
    app.confirm_remove = true;
    located("/apps/morvia-app.exe", "1.0");
    ui.frames(2);
    EXPECT_FALSE(ui.has("Yes, remove")) << "no current.txt: no section";
    EXPECT_TRUE(app.confirm_remove);
    install_copy("1.0");
    ui.frame();
    EXPECT_TRUE(ui.has("Yes, remove")) << "the question shows again where the section is drawn";
    EXPECT_FALSE(ui.has("Uninstall"));
}

}  // namespace
}  // namespace quillmarsh
