/*
 * Pins down the launcher's settings: where the file lives, the exact text written and which texts
 * are accepted on reading. The first tests work on strings through serialize_settings and
 * parse_settings. The fixture's tests then go through save_settings and load_settings in a
 * temporary folder. Saving and loading report no errors to the caller, so these tests judge them
 * by the files left behind and by the defaults returned.
 */
#include <gtest/gtest.h>

#include "main/settings.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace quillmarsh {
namespace {

using test::EnvGuard;
using test::TempDir;

class SettingsFile : public ::testing::Test {
protected:
    // Must run before any load or save, since the paths are taken from these variables; without it
    // the tests would touch the user's real settings.
    void SetUp() override {
        env.set("APPDATA", dir.path());
        env.set("LOCALAPPDATA", dir.file("local"));
    }
    std::string settings_path() const { return platform::join_path(dir.file("Quillmarsh"), "launcher.json"); }
    void write_settings(const std::string& text) { test::write_text(settings_path(), text); }

    TempDir dir;
    // Declared after dir and so destroyed before it: the guard goes while the folder it names
    // still exists.
    EnvGuard env;
};

TEST(Folders, FollowTheEnvironment) {
    EnvGuard env;
    env.set("APPDATA", "roaming");
    env.set("LOCALAPPDATA", "local");
    EXPECT_EQ(resolve_data_folder(), platform::join_path("roaming", "Quillmarsh"));
    EXPECT_EQ(resolve_local_folder(), platform::join_path("local", "Quillmarsh"));
    EXPECT_EQ(resolve_settings_path(),
              platform::join_path(platform::join_path("roaming", "Quillmarsh"), "launcher.json"));

    env.unset("APPDATA");
    env.unset("LOCALAPPDATA");
    // Without the variables the folders fall back to relative names, but the settings path is
    // nullopt, so no settings file ends up in the working directory.
    EXPECT_EQ(resolve_data_folder(), "Quillmarsh");
    EXPECT_EQ(resolve_local_folder(), "QuillmarshLocal");
    EXPECT_EQ(resolve_settings_path(), std::nullopt);
}

TEST(SettingsText, DefaultsAreFiveLines) {
    EXPECT_EQ(serialize_settings(make_default_settings()),
              "{\n  \"paths\": {},\n  \"dismissed\": [],\n  \"language\": \"auto\"\n}");
}

TEST(SettingsText, FullRecordIsPrettyWithRawUtf8) {
    Settings s;
    s.paths["morvia"] = "C:\\Programme\\Mörvia\\morvia.exe";
    s.paths["other"] = "tab\there \"q\" \x01";
    // Deliberately not in sorted order, to show that the list keeps its order.
    s.dismissed = {"news-2", "news-1"};
    s.language = "de";
    EXPECT_EQ(serialize_settings(s),
              "{\n"
              "  \"paths\": {\n"
              "    \"morvia\": \"C:\\\\Programme\\\\Mörvia\\\\morvia.exe\",\n"
              "    \"other\": \"tab\\there \\\"q\\\" \\u0001\"\n"
              "  },\n"
              "  \"dismissed\": [\n"
              "    \"news-2\",\n"
              "    \"news-1\"\n"
              "  ],\n"
              "  \"language\": \"de\"\n"
              "}");
}

TEST(SettingsText, InvalidUtf8PathCannotBeWritten) {
    Settings s;
    // A lone 0xFF is not UTF-8, so the result is nullopt for the whole record, not a text with the
    // path left out or altered.
    s.paths["morvia"] = "C:\\bad\xff.exe";
    EXPECT_EQ(serialize_settings(s), std::nullopt);
}

TEST(SettingsText, MalformedFilesGiveNothing) {
    // One bad part rejects the whole text. The cases cover wrong types, a known member given
    // twice, text after the end, an array with a fourth element or a wrong first one, invalid
    // UTF-8 and a leading byte order mark.
    const char* cases[] = {
        "",
        "null",
        "{\"language\": 5}",
        "{\"language\": null}",
        "{\"paths\": {}, \"paths\": {}}",
        "{\"language\": \"de\"} x",
        "{\"language\": \"de\"}}",
        "{\"paths\": {\"morvia\": 1}}",
        "{\"dismissed\": [\"a\", 2]}",
        "{\"dismissed\": {}}",
        "[{}, [], \"auto\", 1]",
        "[1]",
        "\"auto\"",
        "{\"language\": \"\xff\"}",
        "\xEF\xBB\xBF{\"language\": \"de\"}",
    };
    for (const char* text : cases) EXPECT_EQ(parse_settings(text), std::nullopt) << text;
}

TEST(SettingsText, AcceptedForms) {
    Settings de = make_default_settings();
    de.language = "de";
    EXPECT_EQ(parse_settings("{\"language\": \"de\"}"), de);
    // Unknown members are skipped whatever their type, even when repeated; only a known one such
    // as "paths" may not appear twice. White space around the object is allowed.
    EXPECT_EQ(parse_settings(" \n{\"language\":\"de\",\"theme\":[1,2],\"theme\":3}\r\n\t"), de);

    Settings full;
    full.paths["morvia"] = "C:\\m.exe";
    full.dismissed = {"b", "a"};
    full.language = "en";
    // The array form goes by position: paths, dismissed, language. Missing elements take their
    // defaults, so "[]" gives the default settings.
    EXPECT_EQ(parse_settings("[{\"morvia\": \"C:\\\\m.exe\"}, [\"b\", \"a\"], \"en\"]"), full);
    EXPECT_EQ(parse_settings(*serialize_settings(full)), full);
    EXPECT_EQ(parse_settings("[]"), make_default_settings());
}

TEST_F(SettingsFile, SaveThenLoadRoundTrips) {
    Settings s;
    s.paths["morvia"] = "C:\\Tools\\morvia.exe";
    s.dismissed = {"welcome"};
    s.language = "en";
    save_settings(s);
    EXPECT_EQ(test::read_text(settings_path()), *serialize_settings(s));
    EXPECT_EQ(load_settings(), s);
    // No temporary file is left beside it.
    auto names = platform::list_directory(dir.file("Quillmarsh"));
    ASSERT_TRUE(names);
    // Only launcher.json may remain.
    EXPECT_EQ(names->size(), 1u);
}

TEST_F(SettingsFile, UnknownMembersDisappearAtTheNextSave) {
    write_settings("{\"language\": \"de\", \"window\": {\"x\": 1}}");
    Settings s = load_settings();
    EXPECT_EQ(s.language, "de");
    // The record has no place for unknown members, so "window" is lost as soon as the file is
    // written again.
    save_settings(s);
    EXPECT_EQ(test::read_text(settings_path()),
              "{\n  \"paths\": {},\n  \"dismissed\": [],\n  \"language\": \"de\"\n}");
}

TEST_F(SettingsFile, MalformedFileGivesDefaultsAndStaysUntouched) {
    write_settings("{\"paths\": {}, \"paths\": {}}");
    EXPECT_EQ(load_settings(), make_default_settings());
    // Loading must not write the defaults back, or the user's damaged file could no longer be
    // repaired by hand.
    EXPECT_EQ(test::read_text(settings_path()), "{\"paths\": {}, \"paths\": {}}");
}

TEST_F(SettingsFile, LoadDeletesTheWizardMarker) {
    std::string marker = platform::join_path(dir.file("Quillmarsh"), "wizard-blender.txt");
    test::write_text(marker, "x");
    // The marker goes even when there are no settings to read; the second half repeats this with a
    // file present.
    load_settings();  // no launcher.json
    EXPECT_FALSE(platform::path_exists(marker));

    write_settings("{}");
    test::write_text(marker, "x");
    load_settings();
    EXPECT_FALSE(platform::path_exists(marker));
}

TEST_F(SettingsFile, WithoutAppdataNothingIsTouched) {
    env.unset("APPDATA");
    save_settings(make_default_settings());
    EXPECT_EQ(load_settings(), make_default_settings());
    // APPDATA was this folder until it was unset, so a path remembered from SetUp would show up
    // here.
    EXPECT_FALSE(platform::path_exists(dir.file("Quillmarsh")));
}

TEST_F(SettingsFile, UnwritableFolderLeavesNoFile) {
    // The settings folder's place is taken by a file, so it cannot be created.
    test::write_text(dir.file("Quillmarsh"), "not a folder");
    save_settings(make_default_settings());
    // The failed save is silent and must leave the file that is in the way as it was.
    EXPECT_EQ(test::read_text(dir.file("Quillmarsh")), "not a folder");
}

}  // namespace
}  // namespace quillmarsh
