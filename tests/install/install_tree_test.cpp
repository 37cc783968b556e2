/*
 * Checks how a program's executable is found and which names may become folders or files. The
 * search goes from the path chosen in the settings to the version named by current.txt and then to
 * a list of candidate folders, and the first existing file wins. The fixtures keep their trees in
 * a temporary folder, and the tests steer the code to it through environment variables, which have
 * to be set before the call under test. Expected paths are joined with the platform's own
 * separator, so the same checks hold on Windows and elsewhere.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "install/catalogue.hpp"
#include "install/install_tree.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using platform::join_path;
using test::EnvGuard;
using test::TempDir;

// Takes the base by value and extends it one element at a time, so the expected paths get the
// platform's separator between all their parts.
std::string join_all(std::string base, std::initializer_list<const char*> names) {
    for (const char* name : names) base = join_path(base, name);
    return base;
}

// A root of this platform's paths.
std::string root() { return platform::path_separator() == '\\' ? "C:\\" : "/"; }

// Returns a reference into the catalogue and not a copy, so that its address can be compared with
// the pointer from find_catalogue_entry.
const CatalogueEntry& morvia() { return BUILTIN_CATALOGUE().front(); }

TEST(Catalogue, HoldsMorviaOnly) {
    ASSERT_EQ(BUILTIN_CATALOGUE().size(), 1u);
    const auto& e = morvia();
    EXPECT_EQ(e.id, "morvia");
    EXPECT_EQ(e.name, "Morvia");
    EXPECT_EQ(e.tagline, "Texture painting for 3D models");
    EXPECT_EQ(e.description,
              "Paint textures directly on your 3D models: layers, masks, materials, graphs, baking "
              "and export to every common format.");
    EXPECT_EQ(e.exe, "morvia-app.exe");
    EXPECT_FALSE(e.icon.empty());
    // Compared by address: the lookup hands out the catalogue's own entry. It goes by the exact
    // id, so the display name Morvia finds nothing.
    EXPECT_EQ(find_catalogue_entry("morvia"), &e);
    EXPECT_EQ(find_catalogue_entry("Morvia"), nullptr);
}

TEST(AllowedName, Table) {
    // The two sides of the length limit: 39 characters pass and 40 do not.
    const std::string letters39(39, 'a');
    const std::string letters40(40, 'a');
    struct Case {
        std::string name;
        bool allowed;
    };
    // Windows device names are refused in any case and with any extension, because the part before
    // the first dot decides: lpt9.tar.gz fails for lpt9 and Con.1.4.2 for Con, while x.con passes
    // with the stem x. COM and LPT count only with one digit from 1 to 9, so COM0, COM10 and a
    // bare LPT pass.
    const Case cases[] = {
        {"1.4.2", true},
        {"1.4.2-beta_3", true},
        {"a..b", true},
        {"Morvia", true},
        {letters39, true},
        {"CONSOLE", true},  // a device name only when it is the whole stem
        {"COM0", true},
        {"COM10", true},
        {"LPT", true},
        {"x.con", true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {letters40, false},
        {"1.4.2 beta", false},
        {"1\\2", false},
        {"1/2", false},
        {"m\xC3\xB6rvia", false},
        {"1.4.", false},  // Windows would drop the trailing dot
        {"1.4 ", false},
        {"CON", false},
        {"con", false},
        {"Prn", false},
        {"aux", false},
        {"NUL", false},
        {"nul.txt", false},
        {"COM1", false},
        {"com9", false},
        {"LPT1", false},
        {"lpt9.tar.gz", false},
        {"Con.1.4.2", false},
    };
    for (const auto& c : cases) {
        // The name is printed in quotes so that an empty name or a trailing space can be seen in a
        // failure.
        EXPECT_EQ(is_allowed_name(c.name), c.allowed) << "\"" << c.name << "\"";
    }
}

class InstallTree : public ::testing::Test {
protected:
    // Points the local folder into the temporary one and removes both program folder variables, so
    // that a copy installed on the machine cannot turn up in the search. Tests that need these
    // variables set them again.
    void SetUp() override {
        env.set("LOCALAPPDATA", dir.file("local"));
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) env.unset(name);
    }
    std::string program_folder() const { return join_all(apps_folder(), {"morvia"}); }
    void write_current(const std::string& text) {
        test::write_text(join_path(program_folder(), "current.txt"), text);
    }
    // Returns the path so that a test can create a file and keep its expected result in one step.
    // The content does not matter, as the search asks only whether the file exists.
    std::string make_file(const std::string& path) {
        test::write_text(path, "exe");
        return path;
    }

    TempDir dir;
    EnvGuard env;
};

TEST_F(InstallTree, AppsFolderIsInTheLocalFolder) {
    EXPECT_EQ(apps_folder(), join_all(dir.file("local"), {"Quillmarsh", "Apps"}));
}

TEST_F(InstallTree, CurrentTxtWithLineEnd) {
    // The line end must not become part of the version, or the search would look for a folder
    // named "1.4.0\r\n".
    write_current("1.4.0\r\n");
    std::string exe = make_file(join_all(program_folder(), {"1.4.0", "morvia-app.exe"}));
    EXPECT_EQ(read_installed_version("morvia"), "1.4.0");
    EXPECT_EQ(installed_program_executable("morvia", "morvia-app.exe"), exe);
}

TEST_F(InstallTree, CurrentTxtOfWhiteSpaceOnly) {
    write_current(" \t\n\xE2\x80\x83");  // U+2003 counts as white space too
    EXPECT_EQ(read_installed_version("morvia"), std::nullopt);
    EXPECT_EQ(installed_program_executable("morvia", "morvia-app.exe"), std::nullopt);
    // With no version name in current.txt the executable is looked for directly in the program
    // folder, so creating it there changes the result from none to this path.
    std::string exe = make_file(join_path(program_folder(), "morvia-app.exe"));
    EXPECT_EQ(installed_program_executable("morvia", "morvia-app.exe"), exe);
}

TEST_F(InstallTree, CurrentTxtThatIsNotUtf8) {
    write_current("1.4.0\xFF");
    // Both folders exist, the one with the raw byte and the one without it. A reader that kept the
    // byte or dropped it would find an executable, so a result of none shows that the whole text
    // is refused.
    make_file(join_all(program_folder(), {"1.4.0\xFF", "morvia-app.exe"}));
    make_file(join_all(program_folder(), {"1.4.0", "morvia-app.exe"}));
    EXPECT_EQ(read_installed_version("morvia"), std::nullopt);
    EXPECT_EQ(installed_program_executable("morvia", "morvia-app.exe"), std::nullopt);
}

TEST_F(InstallTree, MissingTreeGivesNone) {
    EXPECT_EQ(read_installed_version("morvia"), std::nullopt);
    EXPECT_EQ(installed_program_executable("morvia", "morvia-app.exe"), std::nullopt);
    // The version is read from current.txt alone, without a look at its folder; only the search
    // for the executable notices that the folder is missing.
    write_current("1.4.0");
    EXPECT_EQ(read_installed_version("morvia"), "1.4.0");
    EXPECT_EQ(installed_program_executable("morvia", "morvia-app.exe"), std::nullopt);
}

TEST_F(InstallTree, FirstExistingFileSkipsFoldersAndMissingPaths) {
    std::string folder = dir.file("folder");
    ASSERT_TRUE(platform::create_directories(folder));
    std::string a = make_file(dir.file("a.exe"));
    std::string b = make_file(dir.file("b.exe"));
    EXPECT_EQ(first_existing_file({}), std::nullopt);
    EXPECT_EQ(first_existing_file({dir.file("missing"), folder}), std::nullopt);
    // The order of the list decides and not the order of the names: b comes before a here and is
    // returned although both exist.
    EXPECT_EQ(first_existing_file({dir.file("missing"), folder, b, a}), b);
}

TEST_F(InstallTree, FileLinksAreFollowed) {
    std::string folder = dir.file("folder");
    ASSERT_TRUE(platform::create_directories(folder));
    std::string a = make_file(dir.file("a.exe"));
    // Three kinds of link: to nothing, to a file and to a folder. Only the one to a file may count
    // as a file.
    std::string dangling = dir.file("dangling.exe"), to_file = dir.file("to-file.exe"), to_folder = dir.file("to-folder.exe");
    std::error_code error;
    // A file link, as Windows tells them apart from folder links.
    std::filesystem::create_symlink(dir.file("missing.exe"), dangling, error);
    // Each link is tried only if the one before succeeded, because a later success would clear the
    // error that the skip message reports.
    if (!error) std::filesystem::create_symlink(a, to_file, error);
    if (!error) std::filesystem::create_symlink(folder, to_folder, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    EXPECT_FALSE(is_existing_file(dangling));
    EXPECT_FALSE(is_existing_file(to_folder));
    EXPECT_TRUE(is_existing_file(to_file));
    // The result is the path of the link itself and not the file it leads to.
    EXPECT_EQ(first_existing_file({dangling, to_folder, to_file, a}), to_file);
}

TEST(ProgramFileName, ComparesTheLastElementIgnoringAsciiCase) {
    std::string folder = join_path(root(), "apps");
    EXPECT_TRUE(has_program_file_name(join_path(folder, "morvia-app.exe"), "morvia-app.exe"));
    EXPECT_TRUE(has_program_file_name(join_path(folder, "MORVIA-APP.EXE"), "morvia-app.exe"));
    EXPECT_TRUE(has_program_file_name("morvia-app.exe", "morvia-app.exe"));
    EXPECT_FALSE(has_program_file_name(join_path(folder, "morvia-app.exe.bak"), "morvia-app.exe"));
    // The umlaut is two bytes in UTF-8, neither of which equals the ASCII letter, so a look-alike
    // name does not match.
    EXPECT_FALSE(has_program_file_name(join_path(folder, "morvia-\xC3\xA4pp.exe"), "morvia-app.exe"));
    // Only ASCII letters fold: an upper-case umlaut does not equal its lower-case form.
    EXPECT_FALSE(has_program_file_name(join_path(folder, "\xC3\x84.exe"), "\xC3\xA4.exe"));
    // A root has no last element to compare, and neither has the empty path below; both have to
    // give false.
    EXPECT_FALSE(has_program_file_name(root(), "morvia-app.exe"));
    EXPECT_FALSE(has_program_file_name("", "morvia-app.exe"));
}

TEST_F(InstallTree, ChosenFileWinsWhenItIsTheProgramsFile) {
    write_current("1.4.0");
    std::string installed = make_file(join_all(program_folder(), {"1.4.0", "morvia-app.exe"}));
    // The file name is in capitals on purpose: the comparison ignores ASCII case, and the chosen
    // path comes back as it was written.
    std::string chosen = make_file(join_all(dir.path(), {"chosen", "MORVIA-APP.EXE"}));
    Settings settings;
    settings.paths["morvia"] = chosen;
    EXPECT_EQ(locate_program_executable(morvia(), settings), chosen);

    // Another file name, a missing file or a folder lose to the installed version.
    settings.paths["morvia"] = make_file(join_all(dir.path(), {"chosen", "other.exe"}));
    EXPECT_EQ(locate_program_executable(morvia(), settings), installed);
    settings.paths["morvia"] = join_all(dir.path(), {"gone", "morvia-app.exe"});
    EXPECT_EQ(locate_program_executable(morvia(), settings), installed);
    // A folder with exactly the right name, so only the check for a regular file can rule it out.
    std::string folder = join_all(dir.path(), {"folder", "morvia-app.exe"});
    ASSERT_TRUE(platform::create_directories(folder));
    settings.paths["morvia"] = folder;
    EXPECT_EQ(locate_program_executable(morvia(), settings), installed);
    // The key must match exactly.
    settings.paths.clear();
    // The path is the valid one from the start of the test, so nothing but the capital in the key
    // can make it lose.
    settings.paths["Morvia"] = chosen;
    EXPECT_EQ(locate_program_executable(morvia(), settings), installed);
}

TEST_F(InstallTree, NothingAnywhereGivesNone) {
    EXPECT_EQ(locate_program_executable(morvia(), Settings{}), std::nullopt);
}

TEST_F(InstallTree, CandidatesOfADeepLauncher) {
    // Six levels deep, so that the development folders end at their own limit and not at the root:
    // the launcher's folder and four parents are tried, down to a/b, while a is never reached.
    std::string e = join_all(root(), {"a", "b", "c", "d", "e", "f"});
    std::string launcher = join_path(e, "launcher.exe");
    env.set("LOCALAPPDATA", join_path(root(), "local"));
    env.set("ProgramFiles", join_path(root(), "pf"));
    env.set("ProgramFiles(x86)", join_path(root(), "pf86"));
    auto dev = [](const std::string& a) { return join_all(a, {"morvia", "target", "release", "morvia-app.exe"}); };
    // The order is part of the rule, since the first existing file wins: beside the launcher, its
    // Morvia folder, the development folders from the inside out, Morvia beside the launcher's
    // folder, then the local and the program folders. None of these files exists, so the function
    // lists paths without testing them.
    std::vector<std::string> expected{
        join_path(e, "morvia-app.exe"),
        join_all(e, {"Morvia", "morvia-app.exe"}),
        dev(e),
        dev(join_all(root(), {"a", "b", "c", "d", "e"})),
        dev(join_all(root(), {"a", "b", "c", "d"})),
        dev(join_all(root(), {"a", "b", "c"})),
        dev(join_all(root(), {"a", "b"})),
        join_all(root(), {"a", "b", "c", "d", "e", "Morvia", "morvia-app.exe"}),
        join_all(root(), {"local", "Programs", "Morvia", "morvia-app.exe"}),
        join_all(root(), {"local", "Quillmarsh", "Morvia", "morvia-app.exe"}),
        join_all(root(), {"pf", "Quillmarsh", "Morvia", "morvia-app.exe"}),
        join_all(root(), {"pf", "Morvia", "morvia-app.exe"}),
        join_all(root(), {"pf86", "Quillmarsh", "Morvia", "morvia-app.exe"}),
        join_all(root(), {"pf86", "Morvia", "morvia-app.exe"}),
    };
    EXPECT_EQ(program_candidate_paths(morvia(), launcher), expected);

    // Without ProgramFiles(x86) only its two candidates go.
    env.unset("ProgramFiles(x86)");
    // The candidates of ProgramFiles(x86) are the last two of the list, so cutting the end gives
    // the new expectation.
    expected.resize(expected.size() - 2);
    EXPECT_EQ(program_candidate_paths(morvia(), launcher), expected);
}

TEST_F(InstallTree, CandidatesNearTheRoot) {
    // SetUp has already removed the program folder variables, so with this one gone too the lists
    // hold only what follows from the launcher's path.
    env.unset("LOCALAPPDATA");
    // A launcher in the root: no development folder in the root itself, and no parent folder.
    EXPECT_EQ(program_candidate_paths(morvia(), join_path(root(), "launcher.exe")),
              (std::vector<std::string>{join_path(root(), "morvia-app.exe"),
                                        join_all(root(), {"Morvia", "morvia-app.exe"})}));
    // One level down: the root is left out of the development folders, not the parent rule.
    std::string a = join_path(root(), "a");
    // With the launcher in a the parent is the root, so Morvia directly below the root is a
    // candidate, but a development folder there is not.
    EXPECT_EQ(program_candidate_paths(morvia(), join_path(a, "launcher.exe")),
              (std::vector<std::string>{
                  join_path(a, "morvia-app.exe"),
                  join_all(a, {"Morvia", "morvia-app.exe"}),
                  join_all(a, {"morvia", "target", "release", "morvia-app.exe"}),
                  join_all(root(), {"Morvia", "morvia-app.exe"}),
              }));
    // Without a launcher path, or one without a folder, rules 1 to 4 are left out.
    EXPECT_TRUE(program_candidate_paths(morvia(), std::nullopt).empty());
    // A bare file name has no folder to start from and is treated like a missing path, not as
    // relative to the working directory.
    EXPECT_TRUE(program_candidate_paths(morvia(), std::string("launcher.exe")).empty());
}

TEST_F(InstallTree, SearchFallsBackToTheCandidateFolders) {
    env.set("ProgramFiles", dir.file("pf"));
    std::string later = make_file(join_all(dir.file("pf"), {"Morvia", "morvia-app.exe"}));
    EXPECT_EQ(locate_program_executable(morvia(), Settings{}), later);
    // The candidates are created from the last to the first, so each new file has to displace a
    // result that was valid a moment before; a search in another order would keep the old one.
    std::string earlier = make_file(join_all(dir.file("pf"), {"Quillmarsh", "Morvia", "morvia-app.exe"}));
    EXPECT_EQ(locate_program_executable(morvia(), Settings{}), earlier);
    // The installed version comes before every candidate.
    write_current("2.0");
    std::string installed = make_file(join_all(program_folder(), {"2.0", "morvia-app.exe"}));
    EXPECT_EQ(locate_program_executable(morvia(), Settings{}), installed);
}

// Both copies lie below the temporary folder, but the helpers only build their paths: where the
// files are really written depends on the variables that each test sets.
class LauncherPathFiles : public ::testing::Test {
protected:
    std::string appdata_copy() const { return join_all(dir.file("roaming"), {"Quillmarsh", "launcher_path.txt"}); }
    std::string profile_copy() const { return join_all(dir.file("profile"), {".quillmarsh", "launcher_path.txt"}); }
    TempDir dir;
    EnvGuard env;
};

TEST_F(LauncherPathFiles, WrittenToBothFolders) {
    env.set("APPDATA", dir.file("roaming"));
    env.set("USERPROFILE", dir.file("profile"));
    // Longer than a typical new path, so that leftover text would show if the old file were
    // overwritten without being cut. The profile copy has no file beforehand and covers the case
    // where it must be created.
    test::write_text(appdata_copy(), "an older path that is longer than the new one, surely");
    write_launcher_path_files();
    auto own = platform::current_executable_path();
    ASSERT_TRUE(own);
    EXPECT_EQ(test::read_text(appdata_copy()), *own);
    EXPECT_EQ(test::read_text(profile_copy()), *own);
}

TEST_F(LauncherPathFiles, OnlyWhereTheVariableIsSet) {
    env.unset("APPDATA");
    env.set("USERPROFILE", dir.file("profile"));
    write_launcher_path_files();
    // The helper still names the place where the copy would have been, so this shows that an unset
    // variable leaves it out.
    EXPECT_FALSE(platform::path_exists(appdata_copy()));
    EXPECT_TRUE(platform::path_exists(profile_copy()));

    env.unset("USERPROFILE");
    // The copy from the first call has to go, or the last check could not tell it from a newly
    // written one.
    ASSERT_TRUE(platform::remove_file(profile_copy()));
    write_launcher_path_files();
    EXPECT_FALSE(platform::path_exists(profile_copy()));
}

TEST_F(LauncherPathFiles, AFailingCopyDoesNotStopTheOther) {
    // A file where the folder should be: the first copy cannot be written.
    test::write_text(dir.file("roaming"), "not a folder");
    // The path Quillmarsh/launcher_path.txt cannot be created below a regular file, so this copy
    // fails on each platform without any change of permissions.
    env.set("APPDATA", dir.file("roaming"));
    env.set("USERPROFILE", dir.file("profile"));
    write_launcher_path_files();
    // The call returns no error, so the second file is the evidence that the work went on after
    // the first copy failed.
    EXPECT_TRUE(platform::path_exists(profile_copy()));
}

}  // namespace
}  // namespace quillmarsh
