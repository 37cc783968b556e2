// Tree deletion that never follows links or junctions, link detection, streamed writing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh::platform {
namespace {

// A folder outside the tree with a file that must survive, and a tree holding links to both.
struct LinkedTree {
    // Members are initialised in the order they are declared, and the paths below are built from
    // dir, so dir has to stay first. Being first, it is also destroyed last.
    test::TempDir dir;
    std::string outside = dir.file("outside");
    std::string outside_file = join_path(outside, "keep.txt");
    std::string tree = dir.file("tree");

    LinkedTree() {
        // No folder is created beforehand, so both calls rely on write_text to make the missing
        // parent folders.
        test::write_text(outside_file, "precious");
        test::write_text(join_path(join_path(tree, "sub"), "a.txt"), "a");
    }
};

// A run-time check rather than a macro, so the code for both kinds of system is compiled
// everywhere.
bool windows() { return path_separator() == '\\'; }

TEST(RemoveTree, DeletesLinksAsLinksAndNeverEntersThem) {
    const struct {
        const char* what;
        bool junction;
        bool to_file;
    } cases[] = {{"symbolic link to a folder", false, false},
                 {"symbolic link to a file", false, true},
                 {"junction", true, false}};
    int proven = 0;
    // Each link kind gets a fresh tree, because a passing round deletes the whole tree, and the
    // link with it.
    for (const auto& c : cases) {
        if (c.junction && !windows()) continue;
        LinkedTree t;
        std::string link = join_path(join_path(t.tree, "sub"), "link");
        // A symbolic link on Windows records whether it names a folder, so the last argument is
        // the opposite of to_file: true for outside, false for keep.txt.
        auto made = c.junction ? create_junction(t.outside, link)
                               : create_symbolic_link(c.to_file ? t.outside_file : t.outside, link, !c.to_file);
        if (!made || !path_exists(link)) {
            // Wine 8 reports success for a symbolic link without making one and refuses
            // junctions; Windows without developer mode refuses symbolic links.
            std::cout << c.what << " cannot be made here: " << (made ? "nothing was made" : made.error().text())
                      << "\n";
            continue;
        }
        // Counted after the link is known to exist, so a round that was passed over cannot be
        // taken for proof.
        ++proven;
        EXPECT_TRUE(is_link(link)) << c.what;
        EXPECT_EQ(link_kind(link), c.junction ? LinkKind::Junction : LinkKind::SymbolicLink) << c.what;
        // The counter-check: an ordinary folder must not be taken for a link, or the deletion
        // would treat the tree itself as one.
        EXPECT_FALSE(is_link(t.tree));
        auto removed = remove_tree(t.tree);
        EXPECT_TRUE(removed.has_value()) << c.what << ": " << (removed ? "" : removed.error().text());
        EXPECT_FALSE(path_exists(t.tree)) << c.what;
        // keep.txt lies behind all three kinds of link. Following a folder link would delete it,
        // and following the file link would delete it directly.
        EXPECT_EQ(test::read_text(t.outside_file), "precious") << c.what;
    }
    // With no link made, none of the expectations above ran, and the test would pass without
    // having checked anything.
    if (proven == 0) GTEST_SKIP() << "no link can be made on this system";
}

TEST(RemoveTree, ALinkAtTheTopGoesAloneAndMissingPathsAreFine) {
    LinkedTree t;
    std::string link = t.dir.file("top-link");
    auto made = windows() ? create_junction(t.outside, link) : create_symbolic_link(t.outside, link, true);
    if (made && path_exists(link)) {
        ASSERT_TRUE(remove_tree(link).has_value());
        EXPECT_FALSE(path_exists(link));
        EXPECT_EQ(test::read_text(t.outside_file), "precious");
    } else {
        std::cout << "a junction cannot be made here\n";
    }
    // A path that was never there counts as success, so callers can clean up without asking first
    // whether there is anything to delete.
    EXPECT_TRUE(remove_tree(t.dir.file("never-was")).has_value());

    std::string file = t.dir.file("plain.txt");
    test::write_text(file, "x");
    EXPECT_TRUE(remove_tree(file).has_value());
    EXPECT_FALSE(path_exists(file));
}

TEST(LinkTree, LinksEveryFileAndLeavesTheSourceWhole) {
    LinkedTree t;
    test::write_text(join_path(t.tree, "top.bin"), "top");
    std::string copy = t.dir.file("copy");
    ASSERT_TRUE(link_tree(t.tree, copy).has_value());
    EXPECT_EQ(test::read_text(join_path(join_path(copy, "sub"), "a.txt")), "a");
    EXPECT_EQ(test::read_text(join_path(copy, "top.bin")), "top");
    // The copy is deleted before the source is read again. If an entry of the copy led back into
    // the source, top.bin would be lost at this point.
    ASSERT_TRUE(remove_tree(copy).has_value());
    EXPECT_EQ(test::read_text(join_path(t.tree, "top.bin")), "top");
}

TEST(RemoveTree, DeepReadOnlyAndHiddenEntriesGoToo) {
    test::TempDir dir;
    std::string tree = dir.file("tree");
    // Each round adds a separator and 40 letters, 41 bytes, until the path has at least 300. From
    // 50 bytes it takes seven rounds: 296 is still too short, 337 ends the loop. That is beyond
    // the classic 260-character limit of Windows, while each single name stays short enough for
    // common file systems.
    std::string deep = tree;
    while (deep.size() < 300) deep = join_path(deep, std::string(40, 'd'));
    test::write_text(join_path(deep, "deep.txt"), "deep");
    std::string locked = join_path(tree, "locked.txt");
    test::write_text(locked, "read-only");
    std::string hidden = join_path(join_path(tree, "hidden"), "h.txt");
    test::write_text(hidden, "hidden");
    namespace fs = std::filesystem;
    // Takes the three write bits away and leaves the others. On Windows this sets the read-only
    // attribute, which blocks a plain delete; on POSIX systems deleting depends on the folder's
    // permissions, not on the file's.
    fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (windows()) {
        // The attributes go on the folder, not on h.txt inside it. The command's result is
        // ignored, so if it fails the folder is deleted as an ordinary one.
        std::string attrib = test::cat({"attrib +h +s \"", parent_path(hidden), "\" >NUL 2>&1"});
        (void)std::system(attrib.c_str());
    }
    auto removed = remove_tree(tree);
    ASSERT_TRUE(removed.has_value()) << removed.error().text();
    EXPECT_FALSE(path_exists(tree));
    // The deletion must stop at the path it was given and leave the parent folder.
    EXPECT_TRUE(path_exists(dir.path()));
}

TEST(Listings, AListingThatEndsInAnErrorIsThatError) {
    test::TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) test::write_text(dir.file(name), name);
    const int code = windows() ? 1117 : EIO;  // the device's I/O error
    // The listing breaks off at once or after two entries. In the second case the names already
    // read must not be returned as if they were the whole folder.
    for (std::size_t entries : {0u, 2u}) {
        fail_next_listing_for_test(code, entries);
        auto names = list_directory(dir.path());
        ASSERT_FALSE(names.has_value()) << entries << " entries read";
        EXPECT_EQ(names.error().code, code);
    }
    // The injected error applies to one listing, so this call succeeds without any reset.
    ASSERT_TRUE(list_directory(dir.path()).has_value());
    EXPECT_EQ(list_directory(dir.path())->size(), 3u);

    // A tree whose listing fails is not reported deleted; nothing outside the listing went.
    std::string tree = dir.file("tree");
    test::write_text(join_path(join_path(tree, "sub"), "x.txt"), "x");
    fail_next_listing_for_test(code, 0);
    auto removed = remove_tree(tree);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().code, code);
    EXPECT_EQ(test::read_text(join_path(join_path(tree, "sub"), "x.txt")), "x");
    // Nor is a copy complete whose listing fails.
    fail_next_listing_for_test(code, 1);
    auto linked = link_tree(tree, dir.file("copy"));
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().code, code);
    // The same tree goes once listings work again, so the failed attempt left nothing that blocks
    // a second one.
    EXPECT_TRUE(remove_tree(tree).has_value());
    EXPECT_FALSE(path_exists(tree));
}

// A folder without "." and ".." (a volume's root, some file systems) answers the first query of
// its listing with "no such file" when it is empty; later in a listing that answer is an error.
TEST(Listings, AnEmptyFolderWithoutDotEntriesIsEmpty) {
    if (!windows()) GTEST_SKIP() << "an answer of the Windows folder query";
    const int no_such_file = 2;
    test::TempDir dir;
    std::string empty = dir.file("empty");
    ASSERT_TRUE(create_directories(empty).has_value());
    fail_next_listing_for_test(no_such_file, 0);
    auto removed = remove_tree(empty);
    ASSERT_TRUE(removed.has_value()) << removed.error().text();
    EXPECT_FALSE(path_exists(empty));

    std::string tree = dir.file("tree");
    test::write_text(join_path(tree, "a.txt"), "a");
    // The same code as above, but after one entry has been read. Taking it for the end of the
    // listing would hide entries that were not read yet.
    fail_next_listing_for_test(no_such_file, 1);
    removed = remove_tree(tree);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().code, no_such_file);
    EXPECT_EQ(test::read_text(join_path(tree, "a.txt")), "a");
}

// Without POSIX deletes (FAT32, exFAT, network shares, Windows before 1709) a file that a scanner
// holds open with FILE_SHARE_DELETE keeps its name until the scanner lets go, and its folder
// cannot go before: the tree still goes once it has.
TEST(RemoveTree, GoesOnceAScannerLetsGoOfAFileInIt) {
    test::TempDir dir;
    std::string tree = dir.file("tree");
    std::string held = join_path(join_path(tree, "sub"), "scanned.bin");
    test::write_text(held, "x");
    auto opened = FileReader::open(held);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    // Held in an optional so that the other thread can close the file at a chosen moment: reset()
    // destroys the reader.
    std::optional<FileReader> scanner(std::move(*opened));
    std::thread lets_go([&] {
        // Long enough for remove_tree to start while the file is still open.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        scanner.reset();
    });
    auto removed = remove_tree(tree);
    // Joined before the assertion, because a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    lets_go.join();
    ASSERT_TRUE(removed.has_value()) << removed.error().text();
    EXPECT_FALSE(path_exists(tree));
}

TEST(FileWriter, WritesInPiecesAndEmptiesAnOldFile) {
    test::TempDir dir;
    std::string path = dir.file("out.bin");
    test::write_text(path, std::string(1000, 'o'));
    auto writer = FileWriter::create(path);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write_all("ab").has_value());
    ASSERT_TRUE(writer->write_all("cd").has_value());
    ASSERT_TRUE(writer->close().has_value());
    EXPECT_EQ(test::read_text(path), "abcd");
    // Four bytes, not 1000: the old content went when the writer was created, and the second piece
    // followed the first instead of overwriting it.
    EXPECT_EQ(file_size(path).value(), 4u);
    // A missing file is an error and not a size of 0, so it can be told from an empty one.
    EXPECT_FALSE(file_size(dir.file("missing")).has_value());
}

}  // namespace
}  // namespace quillmarsh::platform
