// Installs and updates from the local account service's signed packages, and every failure with
// what it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "install/install_tree.hpp"
#include "install/package_install.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "support/program_fixture.hpp"
#include "support/service_programs.hpp"
#include "support/test_support.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {
namespace {

using platform::join_path;
using Folders = std::vector<std::string>;

// gtest builds a new fixture object for each test, so published versions and the counter never
// carry over. A test publishes a version, takes its description from programs.release(), with
// fault switches where it wants a failure, hands it to install() and then looks at the folders
// below the program folder.
struct Install : ::testing::Test {
    test::ServicePrograms programs;
    DownloadProgress counter = std::make_shared<std::atomic<std::uint64_t>>(0);

    // Runs the whole install on the calling thread, so the disk can be checked as soon as it
    // returns. The outcome holds the text for the user on success and the error text otherwise.
    UserTextOutcome install(const AppRelease& release) {
        return install_release(release, "morvia-app.exe", std::nullopt, counter, programs.target);
    }
    // Only a regular file counts, so a version folder that exists but was left empty gives false.
    // The argument may be any folder name, such as "1.0.swap".
    bool has_exe(const std::string& version) const {
        return platform::is_regular_file(join_path(join_path(programs.program_folder(), version), "morvia-app.exe"));
    }
    // The version appears as the release spells it, which the tests on upper and lower case depend
    // on.
    std::string installed_text(const std::string& version) const { return test::cat({programs.id, " ", version, " installed"}); }
    std::string folder(const std::string& name) const { return join_path(programs.program_folder(), name); }
    // The seams go back to the platform's own behaviour after each test.
    ~Install() override {
        // Both settings live outside the fixture and would change the tests that follow. The
        // destructor also runs when an ASSERT leaves the test body early, which a reset at the end
        // of the body would miss.
        platform::set_names_ignore_case(std::nullopt);
        platform::fail_renames({}, {});
    }
};

// Tests compare the outcome with the text() of this error, so the install has to pass a failed
// rename on unchanged.
const platform::IoError RENAME_REFUSED{32, "held open by a scanner"};

// Three installs in a row: each update drops the version before the previous one, so after 1.0,
// 1.1 and 1.2 the folder 1.0 is gone.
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

    // A second name of current.txt keeps the old text only when the install replaces the file
    // instead of writing into it.
    const std::string current_txt = join_path(programs.program_folder(), "current.txt");
    // The second name lies outside the program folder, where neither the removal of stale versions
    // nor programs.folders() meets it.
    const std::string other_name = join_path(apps_folder(), "other name of current.txt");
    // A hard link makes both names share one file, so a write into current.txt would show through
    // the other name. It works only within one volume.
    std::filesystem::create_hard_link(std::filesystem::u8path(current_txt), std::filesystem::u8path(other_name));
    for (const char* version : {"1.1", "1.2"}) {
        programs.publish(version);
        // Without a version release() describes the one just published, as the check of the text
        // below requires.
        auto updated = install(programs.release());
        ASSERT_TRUE(updated.has_value()) << updated.error();
        EXPECT_EQ(*updated, installed_text(version));
    }
    // Two updates have passed and the linked file still reads "1.0", so current.txt was given a
    // new file rather than new contents.
    EXPECT_EQ(test::read_text(other_name), "1.0");
    EXPECT_EQ(programs.folders(), (Folders{"1.1", "1.2"}));
    EXPECT_EQ(programs.current(), "1.2");
    EXPECT_TRUE(has_exe("1.2"));
    EXPECT_TRUE(has_exe("1.1"));
    // None of the three installs leaves a partial file, while the downloads folder itself stays.
    EXPECT_TRUE(platform::list_directory(local_downloads_folder())->empty());
}

// When the new version is also the current one, there is no separate previous version to keep, so
// 1.0 goes as well and 2.0 stays alone.
TEST_F(Install, SameVersionReinstallReplacesTheFolderAndDropsEveryOther) {
    programs.publish("1.0");
    programs.publish("2.0");
    ASSERT_TRUE(install(programs.release("1.0")).has_value());
    ASSERT_TRUE(install(programs.release("2.0")).has_value());
    // This file is in no package. It disappears only if the folder is replaced as a whole and not
    // unpacked over.
    test::write_text(join_path(join_path(programs.program_folder(), "2.0"), "user-change.txt"), "x");
    test::write_text(join_path(join_path(programs.program_folder(), "9.9.new"), "left.txt"), "from a failed install");

    auto again = install(programs.release("2.0"));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(programs.current(), "2.0");
    EXPECT_EQ(programs.folders(), (Folders{"2.0"}));
    EXPECT_TRUE(has_exe("2.0"));
    EXPECT_FALSE(platform::path_exists(join_path(join_path(programs.program_folder(), "2.0"), "user-change.txt")));
}

// The renames of a same-version reinstall: 1 moves the old folder aside, 2 moves the new one in,
// 3 moves the old one back after 2 failed.
TEST_F(Install, FailedRenamesOfASameVersionReinstallKeepAWholeCopyNamed) {
    // Every case ends with an executable in whatever folder current.txt names, even if that is
    // "1.0.swap" and not "1.0".
    programs.publish("1.0");
    const struct {
        std::vector<int> failing;
        std::string current;  // what current.txt names afterwards
        Folders folders;
    } cases[] = {
        {{1}, "1.0", {"1.0", "1.0.new"}},
        {{2}, "1.0", {"1.0", "1.0.new"}},
        // The old folder cannot go back: the linked copy stays named, the old one stays aside.
        {{2, 3}, "1.0.swap", {".1.0.old", "1.0.new", "1.0.swap"}},
    };
    // A failed switch leaves folders such as "1.0.new" behind, so each case starts from an empty
    // program folder and one good install.
    for (const auto& c : cases) {
        (void)platform::remove_tree(programs.program_folder());
        ASSERT_TRUE(install(programs.release("1.0")).has_value());
        // The numbers count renames from this call on. It therefore comes after the good install,
        // whose own renames must not use them up.
        platform::fail_renames(c.failing, RENAME_REFUSED);
        auto outcome = install(programs.release("1.0"));
        // Turned off before the checks, so an ASSERT that ends the test or the next round's
        // install does not meet the injected failures.
        platform::fail_renames({}, {});
        const std::string label = "failing " + testing::PrintToString(c.failing);
        ASSERT_FALSE(outcome.has_value()) << label;
        EXPECT_EQ(outcome.error(), RENAME_REFUSED.text()) << label;
        EXPECT_EQ(programs.current(), c.current) << label;
        EXPECT_TRUE(has_exe(c.current)) << label;
        // The lookup has to follow current.txt and not assume a folder named after the version: in
        // the last case the program is started from "1.0.swap".
        EXPECT_EQ(installed_program_executable(programs.id, "morvia-app.exe"),
                  join_path(folder(c.current), "morvia-app.exe"))
            << label;
        EXPECT_EQ(programs.folders(), c.folders) << label;
    }
    // The next install starts from the copy that was kept.
    auto again = install(programs.release("1.0"));
    // The last case left current.txt at "1.0.swap" with the old folder aside, so this install must
    // cope with both and end with a plain "1.0".
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(programs.current(), "1.0");
    EXPECT_TRUE(has_exe("1.0"));
}

// "1.0-Beta" and "1.0-beta" name one folder where names ignore case (Windows): a reinstall of the
// other spelling is a same-version reinstall that never deletes the installed folder first.
TEST_F(Install, AVersionThatDiffersOnlyInCaseIsTheSameVersionWhereNamesIgnoreCase) {
    // Set on every host, so that the rule is also tested where the file system itself tells the
    // two spellings apart.
    platform::set_names_ignore_case(true);
    programs.publish("1.0-beta");
    programs.publish("1.0-Beta");
    const auto respelled = programs.release("1.0-Beta");

    ASSERT_TRUE(install(programs.release("1.0-beta")).has_value());
    // The first rename of the switch fails: the folder of current.txt must still be there.
    platform::fail_renames({1}, RENAME_REFUSED);
    // A case-sensitive comparison would treat this as an update to another version. Here it must
    // take the path of a same-version reinstall, whose first rename moves the installed folder
    // aside.
    auto refused = install(respelled);
    platform::fail_renames({}, {});
    // Reading error() is valid only on a failure. If the install wrongly succeeds, its success
    // text is compared instead and shows up in the message.
    EXPECT_EQ(refused.has_value() ? *refused : refused.error(), RENAME_REFUSED.text());
    EXPECT_EQ(programs.current(), "1.0-beta");
    EXPECT_TRUE(has_exe("1.0-beta"));

    auto done = install(respelled);
    ASSERT_TRUE(done.has_value()) << done.error();
    // The new spelling wins everywhere: in the text, in current.txt and in the name of the one
    // folder left.
    EXPECT_EQ(*done, installed_text("1.0-Beta"));
    EXPECT_EQ(programs.current(), "1.0-Beta");
    EXPECT_TRUE(has_exe("1.0-Beta"));
    EXPECT_EQ(programs.folders(), (Folders{"1.0-Beta"}));
}

// Where names ignore case, current.txt may name the installed folder in another case (a folder
// made by hand, or by an older launcher): an update keeps that folder as the previous version.
// The host, whose names keep their case, takes the launcher's own case rule for it.
TEST_F(Install, AnUpdateKeepsThePreviousFolderThatCurrentTxtNamesInAnotherCase) {
    // Only hosts with "/" as separator are switched by hand; elsewhere the platform's own rule is
    // what gets tested.
    if (platform::path_separator() == '/') platform::set_names_ignore_case(true);
    programs.publish("1.0-beta");
    programs.publish("1.1");
    ASSERT_TRUE(install(programs.release("1.0-beta")).has_value());
    // Only the text changes; the folder on disk is still named "1.0-beta".
    test::write_text(folder("current.txt"), "1.0-BETA");

    auto updated = install(programs.release("1.1"));
    ASSERT_TRUE(updated.has_value()) << updated.error();
    EXPECT_EQ(programs.current(), "1.1");
    // An exact comparison of "1.0-BETA" with "1.0-beta" would take the folder for a stale one and
    // delete it. The kept folder also keeps its own spelling.
    EXPECT_EQ(programs.folders(), (Folders{"1.0-beta", "1.1"}));
    EXPECT_TRUE(has_exe("1.0-beta"));
}

TEST_F(Install, ATombstoneOfAnEarlierRemovalOfTheProgramIsDeleted) {
    programs.publish("1.0");
    const std::string tombstone = join_path(apps_folder(), "." + programs.id + ".removed-0123456789ab");
    // write_text makes the missing parent folders, so this one call sets up a tombstone with a
    // version folder inside.
    test::write_text(join_path(join_path(tombstone, "0.9"), "left.bin"), "half deleted");
    // This name differs only by the "2" after the id. A match on "." and the id alone, without
    // ".removed-" right behind it, would delete another program's folder.
    const std::string other = join_path(apps_folder(), "." + programs.id + "2.removed-0123456789ab");
    test::write_text(join_path(other, "left.bin"), "another program's");
    ASSERT_TRUE(install(programs.release("1.0")).has_value());
    EXPECT_FALSE(platform::path_exists(tombstone));
    EXPECT_TRUE(platform::path_exists(join_path(other, "left.bin")));
}

// With no current.txt there is no previous version, so "old" is deleted although nothing replaced
// it. Plain files are not versions and stay.
TEST_F(Install, WithoutCurrentTxtEveryOtherFolderGoesAndFilesStay) {
    programs.publish("3.0");
    test::write_text(join_path(join_path(programs.program_folder(), "old"), "x"), "x");
    test::write_text(join_path(programs.program_folder(), "notes.txt"), "mine");
    ASSERT_TRUE(install(programs.release("3.0")).has_value());
    EXPECT_EQ(programs.folders(), (Folders{"3.0"}));
    EXPECT_EQ(test::read_text(join_path(programs.program_folder(), "notes.txt")), "mine");
}

TEST_F(Install, TheCounterFollowsASlowDownload) {
    // 2 MiB sent with pauses give the download time enough for its size to be sampled while bytes
    // still arrive.
    programs.publish("1.0", 2u << 20);
    auto release = programs.release("1.0", "fault=slow_package&package_pause_ms=40");
    ASSERT_TRUE(install(release).has_value());
    // The counter starts at 0, so any other value comes from the download. Which size was sampled
    // last depends on timing, so only the bounds are checked.
    EXPECT_GT(counter->load(), 0u);
    EXPECT_LE(counter->load(), release.package.size);
}

// Each failure after a good install of 1.0: its text, and what it leaves.
TEST_F(Install, EveryFailureHasItsTextAndLeavesTheInstalledVersion) {
    // 1.0 is installed before 1.1 is published, so every failure below happens during an update
    // and has an installed version to lose.
    programs.publish("1.0");
    ASSERT_TRUE(install(programs.release("1.0")).has_value());
    programs.publish("1.1");
    const std::string staging = join_path(programs.program_folder(), "1.1.new");
    const std::string partial = programs.partial_path("1.1");

    // What is expected of the partial download after the failure. In the table only the entry with
    // a name that leads out of the folder keeps both the partial file and the staging folder; a
    // package without its executable leaves neither.
    enum Partial { Deleted, Kept };
    const struct {
        const char* switches;
        std::string text;  // the whole text, or its beginning when it ends with "*"
        Partial partial;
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
        // The switches only change what this release describes or how it is served; the case loop
        // publishes nothing new.
        auto release = programs.release("1.1", c.switches);
        auto outcome = install(release);
        ASSERT_FALSE(outcome.has_value()) << c.switches;
        // A text ending in "*" is compared up to the star. rfind with position 0 can match only at
        // the start, so a result of 0 means that the error begins with that text.
        if (c.text.ends_with('*')) {
            EXPECT_EQ(outcome.error().rfind(c.text.substr(0, c.text.size() - 1), 0), 0u) << outcome.error();
        } else {
            EXPECT_EQ(outcome.error(), c.text) << c.switches;
        }
        EXPECT_EQ(platform::path_exists(partial), c.partial == Kept) << c.switches;
        EXPECT_EQ(platform::path_exists(staging), c.staging_kept) << c.switches;
        // All of these failures come before the switch, so current.txt, the 1.0 folder and the
        // absence of a "1.1" folder are the same in every case.
        EXPECT_EQ(programs.current(), "1.0") << c.switches;
        EXPECT_TRUE(has_exe("1.0")) << c.switches;
        EXPECT_FALSE(platform::path_exists(join_path(programs.program_folder(), "1.1"))) << c.switches;
        // Seen from the staging folder "1.1.new", "../escaped.txt" would land right here in the
        // program folder.
        EXPECT_FALSE(platform::path_exists(join_path(programs.program_folder(), "escaped.txt")));
        (void)platform::remove_tree(staging);
        (void)platform::remove_file(partial);
    }

    // The full text needs the size of the package, known only once the release is taken. The fault
    // describes one byte too many: with a described size of 1000 the text reads 999 bytes,
    // expected 1000.
    auto size_case = programs.release("1.1", "fault=wrong_size");
    auto wrong = install(size_case);
    EXPECT_EQ(wrong.error(), test::cat({"the package has the wrong size (", std::to_string(size_case.package.size - 1),
                                        " bytes, expected ", std::to_string(size_case.package.size), ")"}));

    // A digest in capitals and a size of 0 are accepted.
    auto relaxed = programs.release("1.1");
    // toupper takes an int that must fit an unsigned char, so a plain char with a negative value
    // has to be cast first.
    for (char& ch : relaxed.package.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // No package is 0 bytes long, so the install succeeds only if 0 means that no size is
    // compared.
    relaxed.package.size = 0;
    auto fine = install(relaxed);
    ASSERT_TRUE(fine.has_value()) << fine.error();
    EXPECT_EQ(programs.current(), "1.1");
}

TEST_F(Install, NamesAndTransportFailuresTouchNothingOrOnlyThePartialFile) {
    programs.publish("1.0");
    auto good = programs.release("1.0");
    // Each name is tried as the id and as the version, since both become folder names. The last
    // one is refused for its length of 40 characters alone.
    for (const char* bad : {"", ".hidden", "a/b", "a b", "0123456789012345678901234567890123456789"}) {
        AppRelease r = good;
        r.id = bad;
        EXPECT_EQ(install(r).error(), "the program list of the server has a name that is not allowed");
        r = good;
        r.latest = bad;
        EXPECT_EQ(install(r).error(), "the program list of the server has a name that is not allowed");
    }
    // Neither folder exists yet, so the names are checked before anything is created or
    // downloaded.
    EXPECT_FALSE(platform::path_exists(apps_folder()));
    EXPECT_FALSE(platform::path_exists(local_downloads_folder()));

    // A digest with a trailing space is damaged even though its digits match.
    AppRelease spaced = good;
    // The comparison of digests forgives capitals but trims nothing.
    spaced.package.sha256 += " ";
    EXPECT_EQ(install(spaced).error(), "the package is damaged (the checksum does not match)");

    AppRelease unreachable = good;
    // Nothing is expected to listen on port 1, so the transport itself fails, without any answer
    // from a server.
    unreachable.package.url = "http://127.0.0.1:1/nothing.zip";
    // A file left by an earlier run goes too, even though this download never received a byte.
    test::write_text(programs.partial_path("1.0"), "from before");
    auto failed = install(unreachable);
    ASSERT_FALSE(failed.has_value());
    // The text comes from the transport and varies, so the test asks only that there is one.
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
    // The number differs between systems, so only the marker in front of it is looked for.
    EXPECT_NE(outcome.error().find("(os error "), std::string::npos) << outcome.error();
    EXPECT_TRUE(has_exe("1.0"));                                    // moved into place
    EXPECT_FALSE(platform::path_exists(join_path(programs.program_folder(), "1.0.new")));
    EXPECT_TRUE(platform::path_exists(programs.partial_path("1.0")));  // kept
    // A new folder that current.txt does not name does not count as installed, even with its
    // executable in place.
    EXPECT_EQ(read_installed_version(programs.id), std::nullopt);
}

// Calls remove_stale_versions directly on a program folder made by hand, without service or
// download, so that each pair of new and previous version can be tried alone.
TEST(StaleVersions, OnlyTheNewAndThePreviousFolderStayAndLinksAreNotFollowed) {
    const struct {
        const char* new_version;
        std::optional<std::string> previous;
        Folders kept;  // besides the files and the link
        bool ignore_case = false;
    } cases[] = {
        {"1.2", "1.1", {"1.1", "1.2"}},
        {"1.2", std::nullopt, {"1.2"}},
        {"1.2", "1.2", {"1.2"}},
        {"1.2", "V1", {"1.2"}},  // names compare with case: the folder v1 goes
        {"1.2", "V1", {"1.2", "v1"}, true},  // V1 is the folder v1 where names ignore case
        {"1.2", "2.0.new", {"1.2", "2.0.new"}},
    };
    // This test has no fixture to reset the case rule. The guard does it, also when an ASSERT
    // returns in the middle of the loop.
    struct CaseGuard {
        ~CaseGuard() { platform::set_names_ignore_case(std::nullopt); }
    } case_guard;
    for (const auto& c : cases) {
        // Set in every round, false included, so the host's own rule never decides a case.
        platform::set_names_ignore_case(c.ignore_case);
        test::TempDir dir;
        const std::string program = dir.file("morvia");
        for (const char* folder : {"1.0", "1.1", "1.2", "2.0.new", "v1"}) {
            test::write_text(join_path(join_path(program, folder), "f"), "x");
        }
        // The function goes by its arguments and not by this file: in the second case no previous
        // version is given, and 1.1 is deleted although current.txt names it.
        test::write_text(join_path(program, "current.txt"), "1.1");
        test::write_text(join_path(program, "notes"), "a file, not a version");
        const std::string outside = dir.file("outside");
        test::write_text(join_path(outside, "keep.txt"), "keep");
        // Making a symbolic link can fail for lack of rights, notably on Windows. The rest of the
        // test then runs without it and only the check of the link is skipped.
        bool linked = platform::create_symbolic_link(outside, join_path(program, "linked"), true).has_value() &&
                      platform::path_exists(join_path(program, "linked"));

        remove_stale_versions(program, c.new_version, c.previous);
        Folders folders;
        auto names = platform::list_directory(program);
        ASSERT_TRUE(names.has_value());
        for (const auto& name : names.value()) {
            std::string path = join_path(program, name);
            // A link to a folder also counts as a directory, so it is left out here and checked by
            // itself below.
            if (platform::is_directory(path) && !platform::is_link(path)) folders.push_back(name);
        }
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, c.kept) << c.new_version << " / " << c.previous.value_or("none");
        EXPECT_EQ(test::read_text(join_path(program, "current.txt")), "1.1");
        EXPECT_EQ(test::read_text(join_path(program, "notes")), "a file, not a version");
        // Deleting through the link would have taken this file with it.
        EXPECT_EQ(test::read_text(join_path(outside, "keep.txt")), "keep");
        if (linked) {
            EXPECT_TRUE(platform::is_link(join_path(program, "linked")));
        }
    }
    // The temporary TempDir lives to the end of the full expression, so only the "missing" folder
    // is absent during the call.
    remove_stale_versions(test::TempDir().file("missing"), "1.0", std::nullopt);  // nothing to list: no harm
}

TEST(DownloadProgressWatch, ReadsZeroUntilTheFileExistsThenItsSizeUntilTheFlag) {
    test::TempDir dir;
    const std::string partial = dir.file("morvia-1.0.zip.part");
    // Starts at 7, so that reading 0 proves the watcher wrote it and is not just the initial
    // value.
    DownloadProgress counter = std::make_shared<std::atomic<std::uint64_t>>(7);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // std::thread copies its arguments, so the watcher holds its own path and its own shares of
    // the flag and the counter.
    std::thread watcher(watch_download_progress, partial, done, counter);
    // EXPECT and not ASSERT: leaving the test before join() would destroy a joinable thread, which
    // ends the whole process.
    EXPECT_TRUE(test::InstalledMorvia::wait_until([&] { return counter->load() == 0; }));
    test::write_text(partial, "12345");
    EXPECT_TRUE(test::InstalledMorvia::wait_until([&] { return counter->load() == 5; }));
    done->store(true);
    watcher.join();  // the flag ends the thread
}

TEST_F(Install, TheWorkerSendsOneInstallDone) {
    programs.publish("1.0");
    auto channel = make_channel<WorkerResult>();
    // The worker runs on the test's own thread, so its message is in the channel on return and
    // try_recv needs no waiting.
    install_worker(InstallJob{programs.release("1.0"), std::nullopt, "morvia-app.exe", counter, channel.sender},
                   programs.target);
    auto message = channel.receiver.try_recv();
    ASSERT_TRUE(message.has_value());
    // get_if gives null when the message holds another kind of WorkerResult, so the type is
    // checked before anything is read.
    auto* done = std::get_if<InstallDone>(&*message);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->app_id, programs.id);
    EXPECT_EQ(done->outcome.value(), installed_text("1.0"));
    // An empty channel after the first message shows that success was not reported twice.
    EXPECT_FALSE(channel.receiver.try_recv().has_value());
}

}  // namespace
}  // namespace quillmarsh
