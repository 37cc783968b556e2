// Installs and updates from the local account service's signed packages, and every failure with
// what it leaves on disk.
#include <gtest/gtest.h>

#include "install/install_tree.hpp"
#include "install/package_install.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "support/service_programs.hpp"
#include "support/test_support.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {
namespace {

using platform::join_path;
using Folders = std::vector<std::string>;

// Runs the installer against a local service and compares the returned text with what is left on
// disk. A test publishes a version, takes a release describing it, passes that to install and then
// looks at the version folders, current.txt, the partial download and the staging folder.
// Publishing has to come before asking for the release. GoogleTest builds a new fixture for each
// test, so the counter starts at zero every time.
struct Install : ::testing::Test {
    test::ServicePrograms programs;
    DownloadProgress counter = std::make_shared<std::atomic<std::uint64_t>>(0);

    UserTextOutcome install(const AppRelease& release) {
        return install_release(release, "morvia-app.exe", std::nullopt, counter, programs.target);
    }
    bool has_exe(const std::string& version) const {
        return platform::is_regular_file(join_path(join_path(programs.program_folder(), version), "morvia-app.exe"));
    }
    // The whole text expected on success: the id, a space, the version, then " installed".
    std::string installed_text(const std::string& version) const { return test::cat({programs.id, " ", version, " installed"}); }
};

TEST_F(Install, FirstInstallThenUpdatesKeepTheNewAndThePreviousVersion) {
    programs.publish("1.0");
    auto first = install(programs.release("1.0"));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, installed_text("1.0"));
    EXPECT_EQ(programs.current(), "1.0");
    EXPECT_TRUE(has_exe("1.0"));
    EXPECT_FALSE(platform::path_exists(programs.partial_path("1.0")));
    EXPECT_EQ(installed_program_executable(programs.id, "morvia-app.exe"),
              join_path(join_path(programs.program_folder(), "1.0"), "morvia-app.exe"));

    // With no version given, release() is expected to describe the version published last. After
    // 1.1 the previous version is 1.0; after 1.2 it is 1.1, so 1.0 has to go and two folders
    // remain.
    for (const char* version : {"1.1", "1.2"}) {
        programs.publish(version);
        auto updated = install(programs.release());
        ASSERT_TRUE(updated.has_value()) << updated.error();
        EXPECT_EQ(*updated, installed_text(version));
    }
    EXPECT_EQ(programs.folders(), (Folders{"1.1", "1.2"}));
    EXPECT_EQ(programs.current(), "1.2");
    EXPECT_TRUE(has_exe("1.2"));
    EXPECT_TRUE(has_exe("1.1"));
    // The downloads folder still exists but holds nothing, so the partial files of all three
    // installs are gone.
    EXPECT_TRUE(platform::list_directory(local_downloads_folder())->empty());
}

TEST_F(Install, SameVersionReinstallReplacesTheFolderAndDropsEveryOther) {
    programs.publish("1.0");
    programs.publish("2.0");
    ASSERT_TRUE(install(programs.release("1.0")).has_value());
    ASSERT_TRUE(install(programs.release("2.0")).has_value());
    // This file is in no package, so it disappears only if the 2.0 folder is replaced as a whole
    // rather than written over.
    test::write_text(join_path(join_path(programs.program_folder(), "2.0"), "user-change.txt"), "x");
    test::write_text(join_path(join_path(programs.program_folder(), "9.9.new"), "left.txt"), "from a failed install");

    auto again = install(programs.release("2.0"));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(programs.current(), "2.0");
    // 1.0 goes too, although it was the previous version: when the installed and the new version
    // are the same, no other version is kept to go back to.
    EXPECT_EQ(programs.folders(), (Folders{"2.0"}));
    EXPECT_TRUE(has_exe("2.0"));
    EXPECT_FALSE(platform::path_exists(join_path(join_path(programs.program_folder(), "2.0"), "user-change.txt")));
}

TEST_F(Install, WithoutCurrentTxtEveryOtherFolderGoesAndFilesStay) {
    programs.publish("3.0");
    // With no current.txt nothing names "old" as the previous version, so it is removed like any
    // other folder. The plain file beside it has to survive, as the cleanup covers folders alone.
    test::write_text(join_path(join_path(programs.program_folder(), "old"), "x"), "x");
    test::write_text(join_path(programs.program_folder(), "notes.txt"), "mine");
    ASSERT_TRUE(install(programs.release("3.0")).has_value());
    EXPECT_EQ(programs.folders(), (Folders{"3.0"}));
    EXPECT_EQ(test::read_text(join_path(programs.program_folder(), "notes.txt")), "mine");
}

TEST_F(Install, TheCounterFollowsASlowDownload) {
    programs.publish("1.0", 2u << 20);
    auto release = programs.release("1.0", "fault=slow_package&package_pause_ms=40");
    ASSERT_TRUE(install(release).has_value());
    // Read after install has returned, so these bounds apply to the final value: some bytes were
    // counted, and no more than the declared package size.
    EXPECT_GT(counter->load(), 0u);
    EXPECT_LE(counter->load(), release.package.size);
}

// Each failure after a good install of 1.0: its text, and what it leaves.
TEST_F(Install, EveryFailureHasItsTextAndLeavesTheInstalledVersion) {
    programs.publish("1.0");
    ASSERT_TRUE(install(programs.release("1.0")).has_value());
    // Published after 1.0 is in place, so every case below is a failed update over a working
    // install, not a failed first install.
    programs.publish("1.1");
    const std::string staging = join_path(programs.program_folder(), "1.1.new");
    const std::string partial = programs.partial_path("1.1");

    enum Partial { Deleted, Kept };
    const struct {
        const char* switches;
        std::string text;  // the whole text, or its beginning when it ends with "*"
        Partial partial;
        // True for zip_slip alone. That package fails during unpacking, so its staging folder and
        // partial file both stay; the other rows expect neither.
        bool staging_kept;
    } cases[] = {
        {"package_status=401", "Sign in again to download the program.", Deleted, false},
        {"package_status=404", "The server answered the download with an error (404).", Deleted, false},
        {"package_status=500", "The server answered the download with an error (500).", Deleted, false},
        {"fault=wrong_size", "the package has the wrong size (*", Deleted, false},
        {"fault=damaged_package", "the package is damaged (the checksum does not match)", Deleted, false},
        {"fault=wrong_digest", "the package is damaged (the checksum does not match)", Deleted, false},
        {"fault=bad_release_signature", format_verification_error("release_signature"), Deleted, false},
        {"fault=other_scope", format_verification_error("cert_scope"), Deleted, false},
        {"fault=zip_slip", "the package has a file name that leads out of its folder: ../escaped.txt", Kept, true},
        {"fault=no_exe", "the package has no morvia-app.exe", Deleted, false},
    };
    for (const auto& c : cases) {
        // The switches travel with the release, so every case needs a new one, while the published
        // 1.1 stays the same.
        auto release = programs.release("1.1", c.switches);
        auto outcome = install(release);
        ASSERT_FALSE(outcome.has_value()) << c.switches;
        // Drops the "*" and checks that the error starts with the rest: "the package has the wrong
        // size (*" matches any text that begins as far as the bracket.
        if (c.text.ends_with('*')) {
            EXPECT_EQ(outcome.error().rfind(c.text.substr(0, c.text.size() - 1), 0), 0u) << outcome.error();
        } else {
            EXPECT_EQ(outcome.error(), c.text) << c.switches;
        }
        // Whatever a case leaves is deleted at the end of its round. Otherwise the files kept by
        // zip_slip would still be there for no_exe, which expects both to be gone.
        EXPECT_EQ(platform::path_exists(partial), c.partial == Kept) << c.switches;
        EXPECT_EQ(platform::path_exists(staging), c.staging_kept) << c.switches;
        EXPECT_EQ(programs.current(), "1.0") << c.switches;
        EXPECT_TRUE(has_exe("1.0")) << c.switches;
        EXPECT_FALSE(platform::path_exists(join_path(programs.program_folder(), "1.1"))) << c.switches;
        EXPECT_FALSE(platform::path_exists(join_path(programs.program_folder(), "escaped.txt")));
        (void)platform::remove_tree(staging);
        (void)platform::remove_file(partial);
    }

    auto size_case = programs.release("1.1", "fault=wrong_size");
    auto wrong = install(size_case);
    // The table compares just the start of this text; here the numbers are checked too. A declared
    // size of 500 gives "(499 bytes, expected 500)".
    EXPECT_EQ(wrong.error(), test::cat({"the package has the wrong size (", std::to_string(size_case.package.size - 1),
                                        " bytes, expected ", std::to_string(size_case.package.size), ")"}));

    // A digest in capitals and a size of 0 are accepted.
    auto relaxed = programs.release("1.1");
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : relaxed.package.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    relaxed.package.size = 0;
    auto fine = install(relaxed);
    ASSERT_TRUE(fine.has_value()) << fine.error();
    EXPECT_EQ(programs.current(), "1.1");
}

TEST_F(Install, NamesAndTransportFailuresTouchNothingOrOnlyThePartialFile) {
    programs.publish("1.0");
    auto good = programs.release("1.0");
    // Empty, a leading dot, a slash, a space and a name of 40 characters. Each is tried as the id
    // and then as the latest version.
    for (const char* bad : {"", ".hidden", "a/b", "a b", "0123456789012345678901234567890123456789"}) {
        AppRelease r = good;
        r.id = bad;
        EXPECT_EQ(install(r).error(), "the program list of the server has a name that is not allowed");
        // Restores the good id, so that the second check can fail on the version alone.
        r = good;
        r.latest = bad;
        EXPECT_EQ(install(r).error(), "the program list of the server has a name that is not allowed");
    }
    // Has to come before the installs below, which get as far as the download and may create these
    // folders.
    EXPECT_FALSE(platform::path_exists(apps_folder()));
    EXPECT_FALSE(platform::path_exists(local_downloads_folder()));

    // A digest with a trailing space is damaged even though its digits match.
    AppRelease spaced = good;
    spaced.package.sha256 += " ";
    EXPECT_EQ(install(spaced).error(), "the package is damaged (the checksum does not match)");

    AppRelease unreachable = good;
    // Nothing is expected to listen on this port, so the connection itself fails and no HTTP
    // status arrives. The text depends on the system, hence the check that it is merely not empty.
    unreachable.package.url = "http://127.0.0.1:1/nothing.zip";
    // A partial file from an earlier run must be gone after the failure as well, not just one this
    // run wrote.
    test::write_text(programs.partial_path("1.0"), "from before");
    auto failed = install(unreachable);
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().empty());
    EXPECT_FALSE(platform::path_exists(programs.partial_path("1.0")));
    EXPECT_FALSE(platform::path_exists(programs.program_folder()));
}

TEST_F(Install, ACurrentTxtThatCannotBeWrittenLeavesTheNewFolderUnnamed) {
    programs.publish("1.0");
    // A folder in the way of current.txt: the replace fails like a write would.
    test::write_text(join_path(join_path(programs.program_folder(), "current.txt"), "blocker"), "x");
    auto outcome = install(programs.release("1.0"));
    ASSERT_FALSE(outcome.has_value());
    // The error number differs between systems, so only the part before it is compared.
    EXPECT_NE(outcome.error().find("(os error "), std::string::npos) << outcome.error();
    EXPECT_TRUE(has_exe("1.0"));                                    // moved into place
    EXPECT_FALSE(platform::path_exists(join_path(programs.program_folder(), "1.0.new")));
    EXPECT_TRUE(platform::path_exists(programs.partial_path("1.0")));  // kept
    // The checks together show the order of steps: the staging folder is renamed to 1.0, then
    // current.txt is written, and the partial file goes last. A failure in the middle step leaves
    // a complete folder that no version record points to.
    EXPECT_EQ(read_installed_version(programs.id), std::nullopt);
}

TEST_F(Install, TheWorkerSendsOneInstallDone) {
    programs.publish("1.0");
    auto channel = make_channel<WorkerResult>();
    install_worker(InstallJob{programs.release("1.0"), std::nullopt, "morvia-app.exe", counter, channel.sender},
                   programs.target);
    // try_recv does not wait, so the message must already be queued when install_worker returns.
    auto message = channel.receiver.try_recv();
    ASSERT_TRUE(message.has_value());
    auto* done = std::get_if<InstallDone>(&*message);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->app_id, programs.id);
    EXPECT_EQ(done->outcome.value(), installed_text("1.0"));
    // A second message would break the rule that one job reports once.
    EXPECT_FALSE(channel.receiver.try_recv().has_value());
}

}  // namespace
}  // namespace quillmarsh
