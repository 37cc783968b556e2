// Extra files and the launcher's installer, downloaded from the local account service.
#include <gtest/gtest.h>

#include "install/extra_download.hpp"
#include "install/launcher_update.hpp"
#include "install/package_install.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "service_access.hpp"
#include "support/program_fixture.hpp"
#include "support/service_programs.hpp"
#include "support/test_support.hpp"
#include "verify/digest.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {
namespace {

using platform::join_path;

// The path separator tells the platforms apart; a '/' means that a shell script can stand in for
// the file manager.
bool host() { return platform::path_separator() == '/'; }

struct Downloads : ::testing::Test {
    test::ServicePrograms programs;
    // Holds the profile folder until SetUp appends Downloads to it. It has to stay below programs,
    // whose temporary folder its initializer uses.
    std::string downloads = programs.dir.file("profile");
    std::string opened_log = programs.dir.file("opened.txt");

    void SetUp() override {
        downloads = join_path(downloads, "Downloads");
        ASSERT_TRUE(platform::create_directories(downloads).has_value());
        if (host()) {
            // The host's file manager is xdg-open from PATH: a stand-in notes what it was given.
            std::string bin = programs.dir.file("bin");
            // The script appends its arguments as one line for each call, which is why the log is
            // later compared with a line feed at its end.
            test::write_text(join_path(bin, "xdg-open"), test::cat({"#!/bin/sh\necho \"$@\" >> '", opened_log, "'\n"}));
            ASSERT_EQ(std::system(test::cat({"chmod +x '", bin, "/xdg-open'"}).c_str()), 0);
            programs.env.set("PATH", test::cat({bin, ":", platform::get_env("PATH").value_or("/usr/bin:/bin")}));
        }
    }

    // Builds a job for download_extra, which returns its result directly. The channel's receiving
    // end goes out of scope here, so a test that reads the worker's message has to make its own
    // channel. An empty sha256 stands for a file without a checksum to compare.
    ExtraDownloadJob extra(const std::string& file, const std::string& sha256,
                           const std::string& path = "/downloads/extras/morvia-brush-pack.txt") {
        auto channel = make_channel<WorkerResult>();
        return ExtraDownloadJob{file, sha256, test::service_url(path), std::nullopt, channel.sender};
    }
};

TEST_F(Downloads, ExtraIsSavedUnderItsNameThroughItsOwnPartFile) {
    auto plain = download_extra(extra("morvia-brush-pack.txt", ""));
    ASSERT_TRUE(plain.has_value()) << plain.error();
    const std::string target = join_path(downloads, "morvia-brush-pack.txt");
    EXPECT_EQ(*plain, target);
    std::string content = test::read_text(target);
    EXPECT_NE(content.find("brush pack"), std::string::npos);
    // The digest of this first download, made without a checksum, is the expected one for the
    // calls below, so the test holds no fixed digest of the service's file.
    std::string sha = hash_file_sha256(target).value();

    // The user's own files beside it: one with the old temporary name, and an older download.
    test::write_text(join_path(downloads, "morvia-brush-pack.part"), "the user's own file");
    // Other content under the target's name, so that the comparison with the first download proves
    // that the file was replaced.
    test::write_text(target, "an older download");
    // The digest in capitals has to match as well, so the comparison must not depend on the case
    // of the hex digits.
    std::string upper = sha;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto checked = download_extra(extra("morvia-brush-pack.txt", upper));
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(test::read_text(target), content);
    EXPECT_EQ(test::read_text(join_path(downloads, "morvia-brush-pack.part")), "the user's own file");
    EXPECT_FALSE(platform::path_exists(extra_partial_path(target)));
    // The suffix is appended and does not replace the extension. A target x.part therefore gets
    // x.part.part, and a download never writes its partial data to the target's own path.
    EXPECT_EQ(extra_partial_path(join_path(downloads, "x.part")), join_path(downloads, "x.part.part"));

    // A name that already ends in .part works too.
    auto part_named = download_extra(extra("notes.part", sha));
    ASSERT_TRUE(part_named.has_value()) << part_named.error();
    EXPECT_EQ(test::read_text(join_path(downloads, "notes.part")), content);
}

TEST_F(Downloads, ExtraFailuresAndWhatTheyLeave) {
    const std::string target = join_path(downloads, "morvia-brush-pack.txt");
    test::write_text(target, "kept");
    EXPECT_EQ(download_extra(extra("morvia-brush-pack.txt", std::string(64, '0'))).error(),
              "The file is damaged (the checksum does not match).");
    EXPECT_FALSE(platform::path_exists(extra_partial_path(target)));
    // The target is replaced only after the checksum has matched, so a damaged download leaves the
    // older file as it was.
    EXPECT_EQ(test::read_text(target), "kept");

    EXPECT_EQ(download_extra(extra("missing.txt", "", "/downloads/extras/missing.txt")).error(),
              "The server answered the download with an error (404).");
    EXPECT_FALSE(platform::path_exists(join_path(downloads, "missing.txt.part")));

    // One name with a path separator, one with a leading dot and one of 40 characters; the same
    // message is expected for each.
    for (const char* bad : {"..\\x.txt", ".hidden", "0123456789012345678901234567890123456789"}) {
        EXPECT_EQ(download_extra(extra(bad, "")).error(), "the file name of the server is not allowed") << bad;
    }
    // The one entry is the file written at the start: neither the failed downloads nor the refused
    // names left anything beside it.
    EXPECT_EQ(platform::list_directory(downloads)->size(), 1u);

    // Without a Downloads folder the file lands in the profile folder itself.
    ASSERT_TRUE(platform::remove_tree(downloads).has_value());
    auto saved = download_extra(extra("morvia-brush-pack.txt", ""));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, join_path(programs.dir.file("profile"), "morvia-brush-pack.txt"));
}

TEST_F(Downloads, ExtraWorkerSendsOneMessage) {
    auto channel = make_channel<WorkerResult>();
    // Built by hand and not with extra(), because the test needs the receiving end of the channel.
    extra_download_worker(ExtraDownloadJob{"morvia-brush-pack.txt", "",
                                           test::service_url("/downloads/extras/morvia-brush-pack.txt"), std::nullopt,
                                           channel.sender});
    // The worker is called on this thread, so its message has to be in the channel once it returns
    // and try_recv does not have to wait.
    auto message = channel.receiver.try_recv();
    ASSERT_TRUE(message.has_value());
    // get_if gives null when the message holds another type, hence the assertion before the result
    // is read.
    auto* done = std::get_if<ExtraDownloadDone>(&*message);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->result.value(), join_path(downloads, "morvia-brush-pack.txt"));
}

TEST_F(Downloads, LauncherInstallerIsCheckedSavedAndShown) {
    // This switch makes the service offer 0.1.10; without it the release is 0.1.3, as the last
    // check shows.
    auto release = programs.launcher_release("fault=launcher_update");
    ASSERT_EQ(release.latest, "0.1.10");
    download_launcher_update(release, programs.target);
    const std::string installer = join_path(local_downloads_folder(), "quillmarsh-launcher-0.1.10.exe");
    EXPECT_EQ(launcher_update_status(), "Checked and saved: " + installer);
    EXPECT_TRUE(platform::is_regular_file(installer));
    EXPECT_FALSE(platform::path_exists(installer + ".part"));
    if (host()) {
        EXPECT_TRUE(test::InstalledMorvia::wait_until([&] { return !test::read_text(opened_log).empty(); }));
        // The file manager is given the folder and not the installer. This has to be read before
        // the second download, whose call could add another line.
        EXPECT_EQ(test::read_text(opened_log), local_downloads_folder() + "\n");
    }

    // Again: the installer of that version is replaced; a size of 0 and capitals are accepted.
    test::write_text(installer, "older");
    release.size = 0;
    for (char& c : release.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    download_launcher_update(release, programs.target);
    EXPECT_EQ(launcher_update_status(), "Checked and saved: " + installer);
    EXPECT_NE(test::read_text(installer), "older");

    // A plain start names the release of today.
    EXPECT_EQ(programs.launcher_release("").latest, "0.1.3");
}

TEST_F(Downloads, LauncherInstallerFailures) {
    const std::string partial = join_path(local_downloads_folder(), "quillmarsh-launcher-0.1.10.exe.part");
    const struct {
        const char* switches;
        std::string text;
    } cases[] = {
        {"fault=launcher_update&package_status=404", "the server answered the download with an error (404)"},
        {"fault=launcher_update&fault=wrong_digest", "the installer is damaged (the checksum does not match)"},
        {"fault=launcher_update&fault=damaged_package", "the installer is damaged (the checksum does not match)"},
        {"fault=launcher_update&fault=other_scope", format_verification_error("cert_scope")},
        {"fault=launcher_update&fault=bad_release_signature", format_verification_error("release_signature")},
    };
    // The status is one shared text that the next download overwrites, so it is read right after
    // each call. The partial file must be gone whether the server refused the download, the digest
    // differed or a signature check failed.
    for (const auto& c : cases) {
        download_launcher_update(programs.launcher_release(c.switches), programs.target);
        EXPECT_EQ(launcher_update_status(), "Not installed: " + c.text) << c.switches;
        EXPECT_FALSE(platform::path_exists(partial)) << c.switches;
    }
    // Kept out of the table because its text depends on the release: the announced size is one
    // byte more than the file has, so for an announced 1000 the message says 999 bytes, expected
    // 1000.
    auto release = programs.launcher_release("fault=launcher_update&fault=wrong_size");
    download_launcher_update(release, programs.target);
    EXPECT_EQ(launcher_update_status(), test::cat({"Not installed: the installer has the wrong size (",
                                                   std::to_string(release.size - 1), " bytes, expected ",
                                                   std::to_string(release.size), ")"}));
    // A default release is refused for its version name, which would otherwise become part of the
    // installer's file name.
    LauncherRelease empty;
    download_launcher_update(empty, programs.target);
    EXPECT_EQ(launcher_update_status(), "Not installed: the version name of the server is not allowed");
    // Checked once after all the failures: none of them may leave an installer under its final
    // name.
    EXPECT_FALSE(platform::path_exists(join_path(local_downloads_folder(), "quillmarsh-launcher-0.1.10.exe")));
}

}  // namespace
}  // namespace quillmarsh
