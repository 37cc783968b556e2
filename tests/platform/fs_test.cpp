/*
 * Runs the file, path and environment functions against the real system, with the file tests
 * working in temporary folders. Saves must replace a file as a whole even while another thread
 * reads it, plain writes must truncate, and failures must carry the system's error code. Tests for
 * both platforms choose their expectations at run time by the path separator, while those that
 * call the Windows API directly are compiled only there. The Windows tests at the end cover file
 * attributes and renames of files that another handle holds open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::platform {
namespace {

bool on_windows() { return path_separator() == '\\'; }

TEST(AtomicWrite, EverySaveLandsWhileAnotherThreadKeepsReading) {
    test::TempDir dir;
    std::string path = dir.file("launcher.json");
    // The first save comes before the reader starts, so a file that is missing at any later moment
    // is a failure of the save and not of the set-up.
    ASSERT_TRUE(write_file_atomic(path, "save 0"));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto text = read_file(path);
            // A reader sees one whole save or another, never a missing or torn file.
            if (!text || text->rfind("save ", 0) != 0) ADD_FAILURE() << "read: " << (text ? *text : text.error().text());
            ++reads;
            // Readers come and go, as the control-server and tray threads load the settings.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 1; i <= 200; ++i) {
        std::string bytes = "save " + std::to_string(i);
        auto saved = write_file_atomic(path, bytes);
        ASSERT_TRUE(saved) << "save " << i << ": " << saved.error().text();
        ASSERT_EQ(test::read_text(path), bytes);
    }
    // The flag has to be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
    // Without a single read, the saves above would have proved nothing about readers.
    EXPECT_GT(reads.load(), 0);
    // Only the file itself is left: no temporary file stays behind.
    auto names = list_directory(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"launcher.json"});
}

TEST(AtomicWrite, ReplacesTheFileInsteadOfWritingIntoIt) {
    test::TempDir dir;
    std::string path = dir.file("trust.json");
    test::write_text(path, "old");
    // A second name for the same file keeps the old bytes only when the save makes a new file.
    std::filesystem::create_hard_link(path, dir.file("second name"));
    ASSERT_TRUE(write_file_atomic(path, "new"));
    EXPECT_EQ(test::read_text(path), "new");
    EXPECT_EQ(test::read_text(dir.file("second name")), "old");
}

TEST(WriteFile, TruncatesAnExistingFileAndFailsWithTheOsError) {
    test::TempDir dir;
    std::string path = dir.file("export.txt");
    test::write_text(path, "a longer first text");
    // The new text is shorter on purpose: written over the old one without truncation, it would
    // leave "shortger first text".
    ASSERT_TRUE(write_file(path, "short"));
    EXPECT_EQ(test::read_text(path), "short");
    // A folder cannot be opened as a file for writing, which gives a failure on every platform
    // without changing permissions.
    auto into_folder = write_file(dir.path(), "x");
    ASSERT_FALSE(into_folder);
    EXPECT_NE(into_folder.error().code, 0);
}

TEST(RootPaths, NameOnlyTheRootsOfThisPlatform) {
    struct Case {
        const char* path;
        bool root;
    };
    const Case windows[] = {
        {"C:", true},
        {"C:\\", true},
        {"\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\?\\C:\\", true},
        {"\\\\?\\C:", true},
        {"\\\\?\\UNC\\server\\share", true},
        {"\\\\?\\UNC\\server\\share\\", true},
        {"\\\\?\\unc\\server\\share", true},
        {"C:\\Apps", false},
        {"\\\\server\\share\\Apps", false},
        {"\\\\?\\C:\\Apps", false},
        {"\\\\?\\UNC\\server\\share\\Apps", false},
        {"\\\\?\\UNCserver\\share", false},
        {"Apps", false},
        {"", false},
    };
    const Case host[] = {
        {"/", true},
        {"//", true},
        {"/home", false},
        {"home", false},
        {"", false},
    };
    if (on_windows()) {
        for (const auto& c : windows) EXPECT_EQ(is_root_path(c.path), c.root) << c.path;
    } else {
        for (const auto& c : host) EXPECT_EQ(is_root_path(c.path), c.root) << c.path;
    }
}

TEST(LongPaths, AFileDeeperThanMaxPathIsWrittenAndRead) {
    test::TempDir dir;
    // Grows by 41 bytes a round, a separator and 40 letters. From 30 bytes, seven rounds give 317,
    // and the file name makes it 326.
    std::string folder = dir.path();
    while (folder.size() < 300) folder = join_path(folder, std::string(40, 'd'));
    ASSERT_TRUE(create_directories(folder));
    std::string path = join_path(folder, "deep.txt");
    ASSERT_GT(path.size(), 260u);
    ASSERT_TRUE(write_file_atomic(path, "deep"));
    EXPECT_EQ(test::read_text(path), "deep");
    EXPECT_TRUE(is_regular_file(path));
}

TEST(StrictEnvironment, AValueThatIsNotUnicodeIsNone) {
    test::EnvGuard env;
    env.set("QM_STRICT_TEST", "caf\xC3\xA9");
    EXPECT_EQ(get_env_unicode("QM_STRICT_TEST"), "caf\xC3\xA9");
    env.unset("QM_STRICT_TEST");
    // An unset variable and an unreadable value both give none, so the cases below also call
    // get_env to show that the variable is there.
    EXPECT_EQ(get_env_unicode("QM_STRICT_TEST"), std::nullopt);
#ifdef _WIN32
    // A lone surrogate: the lossy reading shows U+FFFD, the strict one none.
    ASSERT_TRUE(SetEnvironmentVariableW(L"QM_STRICT_TEST", L"a\xD800z"));
    // The three bytes EF BF BD are U+FFFD in UTF-8; the letters around the surrogate are kept.
    EXPECT_EQ(get_env("QM_STRICT_TEST"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(get_env_unicode("QM_STRICT_TEST"), std::nullopt);
    // The pair D83D DE00 stands for U+1F600, which is F0 9F 98 80 in UTF-8.
    ASSERT_TRUE(SetEnvironmentVariableW(L"QM_STRICT_TEST", L"\xD83D\xDE00"));  // a proper pair
    EXPECT_EQ(get_env_unicode("QM_STRICT_TEST"), "\xF0\x9F\x98\x80");
#else
    // Different ways to break UTF-8: a byte that never occurs in it, an overlong form of "/", the
    // surrogate U+D800, the value 0x110000 beyond the last code point, and a three-byte sequence
    // cut after two.
    for (const char* bad : {"a\xFFz", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        env.set("QM_STRICT_TEST", bad);
        EXPECT_EQ(get_env_unicode("QM_STRICT_TEST"), std::nullopt) << bad;
        // The plain reading hands the bytes back unchanged.
        EXPECT_EQ(get_env("QM_STRICT_TEST"), bad);
    }
    env.set("QM_STRICT_TEST", "\xF0\x9F\x98\x80");
    EXPECT_EQ(get_env_unicode("QM_STRICT_TEST"), "\xF0\x9F\x98\x80");
#endif
}

#ifdef _WIN32
// Windows refuses to recreate an existing hidden or system file with CREATE_ALWAYS unless the same
// attributes are passed, so a simple truncating open would fail here.
TEST(WriteFile, KeepsAHiddenOrSystemFile) {
    test::TempDir dir;
    for (DWORD kept : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                       DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
        std::string path = dir.file("launcher_path" + std::to_string(kept) + ".txt");
        test::write_text(path, "old text");
        std::wstring wide = std::filesystem::u8path(path).wstring();
        ASSERT_TRUE(SetFileAttributesW(wide.c_str(), kept));
        auto written = write_file(path, "new");
        ASSERT_TRUE(written) << kept << ": " << written.error().text();
        EXPECT_EQ(test::read_text(path), "new");
        // Masked with the expected bits, because the system may set others, such as the archive
        // bit. With both expected, losing one leaves a different value and fails.
        EXPECT_EQ(GetFileAttributesW(wide.c_str()) & kept, kept);
    }
}

// A scanner or indexer opens a fresh file without FILE_SHARE_DELETE for a moment; a rename of the
// file, or of its folder, lands once it lets go, and fails with the system's error when it never does.
TEST(Rename, WaitsForAShortHoldWithoutShareDeleteAndFailsOnALongOne) {
    // The held file is the same in all three cases. A handle on a file also blocks the rename of
    // the folder above it, so that case waits too.
    const struct {
        const char* renamed;  // the held file itself, or its folder
        bool released;
    } cases[] = {{"file", true}, {"folder", true}, {"file", false}};
    for (const auto& c : cases) {
        const std::string label = std::string(c.renamed) + (c.released ? " held 100 ms" : " held throughout");
        test::TempDir dir;
        const std::string folder = dir.file("1.0.new");
        const std::string file = join_path(folder, "morvia-app.exe");
        test::write_text(file, "fresh");
        const bool whole_folder = std::string(c.renamed) == "folder";
        const std::string from = whole_folder ? folder : file;
        const std::string to = whole_folder ? dir.file("1.0") : join_path(folder, "moved.exe");
        // A rename needs delete access, which this share mode does not grant, so it meets a
        // sharing violation while the handle is open.
        HANDLE held = CreateFileW(std::filesystem::u8path(file).wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << label;
        std::thread release;
        if (c.released) {
            release = std::thread([held] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                CloseHandle(held);
            });
        }
        auto start = std::chrono::steady_clock::now();
        auto moved = rename_path(from, to);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::cout << label << ": rename " << (moved ? "landed" : "failed") << " after " << waited.count() << " ms\n";
        // In the case held throughout no thread was started, and joining an empty one would throw.
        // Otherwise the join comes before the assertions, which may leave the test early.
        if (release.joinable()) release.join();
        if (c.released) {
            ASSERT_TRUE(moved) << label << ": " << moved.error().text();
            EXPECT_EQ(test::read_text(whole_folder ? join_path(to, "morvia-app.exe") : to), "fresh") << label;
            EXPECT_FALSE(path_exists(from)) << label;
        } else {
            // Closed before the assertions, so that a failed one does not leave the file open when
            // the temporary folder is cleaned up.
            CloseHandle(held);
            ASSERT_FALSE(moved) << label;
            // Giving up must report the cause of the last refusal, and the file must still be
            // under its old name.
            EXPECT_EQ(moved.error().code, ERROR_SHARING_VIOLATION) << label;
            EXPECT_EQ(test::read_text(from), "fresh") << label;
        }
    }
}
#endif

}  // namespace
}  // namespace quillmarsh::platform
