/*
 * Checks how a program's version is found out and how two versions are compared.
 * probe_program_version runs the executable with --version, and version_from_probe_output takes
 * the version from what it printed. refresh_program_entry finds the executable and leaves the
 * answer to arrive through a channel that the caller polls. Two kinds of empty result must be kept
 * apart: a probe answer without a version, and a channel that has no answer yet.
 */
#include <gtest/gtest.h>

#include "install/version_probe.hpp"
#include "main/icon.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/program_fixture.hpp"
#include "ui/program_entry.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test::InstalledMorvia;

TEST(VersionOutput, LastWordWhenItBeginsWithADigit) {
    struct Case {
        std::string output;
        VersionProbeResult version;
    };
    // The output is split at white space, line ends included, and the last word counts if its
    // first character is a digit. "Morvia version 1.4.2 beta" ends in "beta" and gives none, while
    // "(build 77)" gives "77)" with its bracket.
    const Case cases[] = {
        {"Morvia 1.4.2\n", "1.4.2"},
        {"1.4.2", "1.4.2"},
        {"Morvia version 1.4.2 beta", std::nullopt},
        {"version 1.4.2 (build 77)", "77)"},
        {"Morvia\n1.4.2\n\n", "1.4.2"},
        {"\xC2\xA0Morvia\xE2\x80\x83" "2.0\xE3\x80\x80", "2.0"},  // Unicode white space
        {"Morvia \xFF" "1.0", std::nullopt},                       // U+FFFD begins the word
        {"", std::nullopt},
        {" \r\n\t", std::nullopt},
        {"Morvia", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version_from_probe_output(c.output), c.version) << c.output;
    }
}

TEST(VersionProbeInput, IsTheNullDevice) {
    // The suffix survives because only the first character of the last word has to be a digit.
    EXPECT_EQ(probe_program_version(QM_TEST_CHILD_EXE), "1.0-null");
}

TEST(VersionComparison, Table) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Parts are compared as numbers from the left, and a missing part or one that is no number
    // counts 0. So "1.10" beats "1.9" because 10 > 9, "1.2" equals "1.2.0", and "1..2" reads as 1,
    // 0, 2 and beats 1, 0, 1. Equal versions are not newer.
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.0.1", "1.2", true},
        {"2.0-beta", "2.0", false},
        {"beta2", "1", false},
        {" 1 . 3 ", "1.2", true},
        {"0.1.4", "0.1.3", true},
        {"0.1.3", "0.1.3", false},
        {"+2", "1", true},
        {"-2", "1", false},
        {"", "0", false},
        {"1.", "1.0", false},
        {"1..2", "1.0.1", true},
        {"18446744073709551615", "18446744073709551614", true},
        {"18446744073709551616", "1", false},  // too large: counts 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(VersionComparison, Parts) {
    // Even an empty text has one part, 0. A single leading plus and white space around the digits
    // are accepted; a second plus makes the part 0.
    EXPECT_EQ(parse_version_parts(""), std::vector<std::uint64_t>{0});
    EXPECT_EQ(parse_version_parts("1."), (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(parse_version_parts("1..2"), (std::vector<std::uint64_t>{1, 0, 2}));
    EXPECT_EQ(next_version_part("+"), 0u);
    EXPECT_EQ(next_version_part("+7"), 7u);
    EXPECT_EQ(next_version_part("++7"), 0u);
    EXPECT_EQ(next_version_part(" 42\t"), 42u);
}

class VersionProbe : public ::testing::Test {
protected:
    InstalledMorvia morvia;
};

TEST_F(VersionProbe, ReadsTheProgramsAnswer) {
    EXPECT_EQ(probe_program_version(morvia.exe), "1.4.2");
    morvia.env.set("MORVIA_APP_VERSION_TEXT", "Morvia\n2.0.1\n\n");
    EXPECT_EQ(probe_program_version(morvia.exe), "2.0.1");
    morvia.env.set("MORVIA_APP_VERSION_TEXT", "Morvia version 1.4.2 beta\n");
    EXPECT_EQ(probe_program_version(morvia.exe), std::nullopt);
    auto runs = morvia.starts();
    // One probe is one run of the program: nothing is remembered from an earlier answer.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0]["args"], nlohmann::json({"--version"}));
}

TEST_F(VersionProbe, AProgramThatCannotStartGivesNone) {
    // A failed start gives the same empty result as an unusable answer, so a caller cannot tell
    // them apart.
    EXPECT_EQ(probe_program_version(morvia.dir.file("missing.exe")), std::nullopt);
}

TEST_F(VersionProbe, AProgramThatNeverEndsIsEndedAtTheLimit) {
    morvia.env.set("MORVIA_APP_VERSION_HANG", "1");
    // The limit is passed in to keep the test short. The process check below shows that the
    // program is ended, not just no longer waited for.
    EXPECT_EQ(probe_program_version(morvia.exe, 1s), std::nullopt);
    auto runs = morvia.starts();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(test::process_is_alive(runs[0]["pid"].get<std::uint32_t>()));
}

// Relies on the sample program being the first catalogue entry. The old version text is there so
// that a refresh that fails to clear it is noticed.
ProgramEntry entry_for_morvia() {
    ProgramEntry entry;
    entry.entry = BUILTIN_CATALOGUE().front();
    entry.version = "stale";
    return entry;
}

// The entry must have a receiver. The answer is stored inside the condition, and the result stays
// empty if the wait runs out.
std::optional<VersionProbeResult> wait_for_answer(ProgramEntry& entry) {
    std::optional<VersionProbeResult> answer;
    InstalledMorvia::wait_until([&] { return (answer = entry.version_rx->try_receive()).has_value(); });
    return answer;
}

TEST_F(VersionProbe, RefreshLocatesAndProbes) {
    ProgramEntry entry = entry_for_morvia();
    refresh_program_entry(entry, Settings{});
    EXPECT_EQ(entry.exe, morvia.exe);
    // The refresh clears the old version at once and does not wait for the probe; the new one
    // comes through the receiver.
    EXPECT_EQ(entry.version, std::nullopt);
    ASSERT_TRUE(entry.version_rx);
    EXPECT_EQ(wait_for_answer(entry), VersionProbeResult("1.4.2"));
}

TEST_F(VersionProbe, RefreshWithoutAnExecutableStartsNoProbe) {
    ASSERT_TRUE(platform::remove_file(morvia.exe));
    ProgramEntry entry = entry_for_morvia();
    // Old values are filled in first, so the checks show that they are cleared. A receiver left in
    // place would promise an answer that no probe will send.
    entry.exe = "old";
    entry.version_rx = VersionReceiver();
    refresh_program_entry(entry, Settings{});
    EXPECT_EQ(entry.exe, std::nullopt);
    EXPECT_EQ(entry.version, std::nullopt);
    EXPECT_FALSE(entry.version_rx);
}

TEST(VersionChannel, AnswerWithoutReceiverIsDiscarded) {
    // The receiver ends with the lambda, and just the sender outlives it.
    VersionSender sender = [] {
        VersionReceiver receiver;
        return receiver.sender();
    }();
    sender.send("1.0");  // nothing to deliver to, and nothing breaks

    VersionReceiver receiver;
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
    receiver.sender().send(std::nullopt);
    // The outer optional is filled and the inner one empty: an answer has come, and it says there
    // is no version. A plain nullopt here would mean no answer yet, as two lines up.
    EXPECT_EQ(receiver.try_receive(), std::optional<VersionProbeResult>(std::in_place, std::nullopt));
}

}  // namespace
}  // namespace quillmarsh
