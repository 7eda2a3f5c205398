/*
 * Covers the way from a raw command line to a start-up decision: the text is split into arguments,
 * numbers are read from text, and the argument list selects a kind of start and the frame's
 * settings. Splitting, integer reading and the choice of kind each run a table of rows through a
 * parameterised test; finer points have plain tests of their own. The file system is not touched,
 * because PlanStartup takes the file test as a callable, here a lookup in a fixed set or a lambda
 * that records what it is asked.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <set>

namespace lumivane {
namespace {

using TArguments = std::vector<std::string>;

struct TSplitCase {
    const char* Name;
    std::string Line;
    TArguments Expected;
};

class SplitCommandLineTest : public testing::TestWithParam<TSplitCase> { };

TEST_P(SplitCommandLineTest, SplitsAsTheFrameReadsIt)
{
    EXPECT_EQ(SplitCommandLine(GetParam().Line), GetParam().Expected);
}

// Quotes are dropped and only switch separating off and on, so p a"b c"d gives "ab cd" as its
// second argument. An argument counts only if a character is left in it: "" vanishes, while " "
// yields one blank. The control-code literal is cut into pieces because a hex escape takes every
// hex digit after it; "\x01b" in one piece would be the single code 0x1b.
const TSplitCase SplitCases[] = {
    { "Empty", "", {} },
    { "OnlyBlanks", " \t\r\n ", {} },
    { "ProgramOnly", "lumivane.exe", { "lumivane.exe" } },
    { "QuotedProgramPath", "\"C:\\Program Files\\Lumivane\\Lumivane.exe\" auto",
        { "C:\\Program Files\\Lumivane\\Lumivane.exe", "auto" } },
    { "RunsOfSeparators", "a  \t b\r\nc", { "a", "b", "c" } },
    // Every code from 1 to 32 separates; 33 ("!") does not.
    { "ControlCodesSeparate",
        std::string("a\x01"
                    "b\x1f"
                    "c\x20"
                    "d!e"),
        { "a", "b", "c", "d!e" } },
    { "QuoteKeepsRunsOfBlanks", "x \"C:\\x  y.jpg\"", { "x", "C:\\x  y.jpg" } },
    { "QuotesMidArgument", "p a\"b c\"d", { "p", "ab cd" } },
    { "AdjacentQuotedStretches", "p \"a\"\"b\" c", { "p", "ab", "c" } },
    { "UnclosedQuoteRunsToTheEnd", "p \"a  b", { "p", "a  b" } },
    { "QuotesOnlyIsNoArgument", "p \"\" a \"\"\"\"", { "p", "a" } },
    { "QuotedBlankIsAnArgument", "p \" \"", { "p", " " } },
    // No backslash escapes: a quoted drive root keeps its backslash and still closes.
    { "BackslashesAreOrdinary", "p \"C:\\\" x \\\"y", { "p", "C:\\", "x", "\\y" } },
    { "Utf8PathsStayWhole", "p C:\\写真\\夏 \"C:\\写真 フォルダ\\a.jpg\"",
        { "p", "C:\\写真\\夏", "C:\\写真 フォルダ\\a.jpg" } },
};

// The row's Name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SplitCommandLineTest, testing::ValuesIn(SplitCases),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ProgramArgumentsTest, LeavesOutTheProgramPathAlone)
{
    using TArguments = std::vector<std::string>;
    // A line without even a program path gives an empty list, just as a program path alone does.
    EXPECT_EQ(ProgramArguments(""), TArguments {});
    EXPECT_EQ(ProgramArguments("  \t"), TArguments {});
    EXPECT_EQ(ProgramArguments("\"C:\\Program Files\\Lumivane.exe\""), TArguments {});
    // The logon start: a quoted path with spaces, then one argument.
    EXPECT_EQ(ProgramArguments("\"C:\\Program Files\\Lumivane.exe\" auto"), TArguments { "auto" });
    // L.exe is dropped and both blanks inside the quotes survive. The parentheses around the
    // expected list keep the macro from taking its commas as argument separators.
    EXPECT_EQ(ProgramArguments("L.exe auto 10 \"C:\\a  b.jpg\""),
        (TArguments { "auto", "10", "C:\\a  b.jpg" }));
}

struct TIntegerCase {
    std::string Text;
    std::optional<std::int32_t> Expected;
};

class ParseIntegerTest : public testing::TestWithParam<TIntegerCase> { };

TEST_P(ParseIntegerTest, ReadsSignedDecimalAndHexadecimalWhole)
{
    // The text is printed in quotes so that leading and trailing blanks show in a failure.
    EXPECT_EQ(TryParseInteger(GetParam().Text), GetParam().Expected)
        << '"' << GetParam().Text << '"';
    // A refused text and a real "0" both come out as 0 here; only TryParseInteger tells them
    // apart.
    EXPECT_EQ(IntegerOrZero(GetParam().Text), GetParam().Expected.value_or(0));
}

// The sign comes before the prefix, and the range applies to the signed result: "-$80000000" is
// the lowest 32-bit value, while "$80000000" is refused rather than wrapped to a negative. That
// lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
const TIntegerCase IntegerCases[] = {
    { "0", 0 }, { "12", 12 }, { " 12", 12 }, { "   007", 7 }, { "-20", -20 }, { "+20", 20 },
    { "$1F", 31 }, { "$1f", 31 }, { "0x1f", 31 }, { "0X1F", 31 }, { "x10", 16 }, { "X10", 16 },
    { "-$10", -16 }, { "+0x10", 16 }, { "2147483647", 2147483647 },
    { "-2147483648", -2147483647 - 1 }, { "$7FFFFFFF", 2147483647 },
    { "-$80000000", -2147483647 - 1 },
    // Everything below is refused (and reads as 0).
    { "2147483648", std::nullopt }, { "-2147483649", std::nullopt },
    { "99999999999999999999", std::nullopt }, { "$80000000", std::nullopt },
    { "$FFFFFFFF", std::nullopt }, { "", std::nullopt }, { " ", std::nullopt },
    { "-", std::nullopt }, { "+", std::nullopt }, { "$", std::nullopt }, { "0x", std::nullopt },
    { "x", std::nullopt }, { "12a", std::nullopt }, { "12 ", std::nullopt },
    { "1 2", std::nullopt }, { "- 1", std::nullopt }, { "--1", std::nullopt },
    { "+-1", std::nullopt }, { "\t12", std::nullopt }, // only spaces may lead
    { "$G", std::nullopt }, { "0x1g", std::nullopt }, { "$-1", std::nullopt },
    { "1.5", std::nullopt }, { "auto", std::nullopt },
    { "１２", std::nullopt }, // full-width digits are not digits
};

// These rows go by index, since texts such as "$1F" cannot be test names.
INSTANTIATE_TEST_SUITE_P(Cases, ParseIntegerTest, testing::ValuesIn(IntegerCases));

struct TStartupCase {
    const char* Name;
    TArguments Arguments;
    TStartupKind Kind;
};

class PlanStartupTest : public testing::TestWithParam<TStartupCase> { };

// Holds both "auto" and "AUTO", so the table can show that the exact word wins over a file of that
// name and that another spelling is an ordinary path.
const std::set<std::string> ExistingFiles = { "C:\\pics\\a.jpg", "auto", "AUTO" };

bool IsExisting(const std::string& path)
{
    // An exact match: "Auto" is not found, which its row in the table needs to end up as
    // Positional.
    return ExistingFiles.contains(path);
}

TEST_P(PlanStartupTest, ChoosesTheWayToStart)
{
    EXPECT_EQ(PlanStartup(GetParam().Arguments, IsExisting).Kind, GetParam().Kind);
}

// The number of arguments counts first. None is Plain; a single one is Restore if it is "auto",
// OpenPicture if the file exists and Positional otherwise; two or more are Positional, even when
// the first is "auto" or an existing file.
const TStartupCase StartupCases[] = {
    { "NoArguments", {}, TStartupKind::Plain },
    // A file named "auto" in the working folder does not turn the restore into an open.
    { "Auto", { "auto" }, TStartupKind::Restore },
    { "AutoIsCaseSensitive", { "Auto" }, TStartupKind::Positional },
    { "UpperCaseFileNamedAuto", { "AUTO" }, TStartupKind::OpenPicture },
    { "AutoWithMore", { "auto", "x" }, TStartupKind::Positional },
    { "ExistingFile", { "C:\\pics\\a.jpg" }, TStartupKind::OpenPicture },
    { "MissingFile", { "C:\\pics\\gone.jpg" }, TStartupKind::Positional },
    { "ExistingFileWithMore", { "C:\\pics\\a.jpg", "x" }, TStartupKind::Positional },
    { "FullPositional", { "auto", "10", "20", "320", "5000", "0", "1", "1", "C:\\pics\\a.jpg" },
        TStartupKind::Positional },
};

INSTANTIATE_TEST_SUITE_P(Cases, PlanStartupTest, testing::ValuesIn(StartupCases),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PlanStartupDetails, AnExistingFileOpensInAPlainFrame)
{
    TArguments arguments = { "C:\\pics\\a.jpg" };
    TStartupPlan plan = PlanStartup(arguments, IsExisting);
    TFrameSettings expected;
    expected.Picture = "C:\\pics\\a.jpg";
    EXPECT_EQ(plan.Settings, expected);
    // The comparison above would follow a changed default, so the number itself is checked too.
    EXPECT_EQ(plan.Settings.Base, 240);
}

TEST(PlanStartupDetails, AMissingSingleArgumentStillGivesAReachableFrame)
{
    TArguments arguments = { "C:\\pics\\gone.jpg" };
    TStartupPlan plan = PlanStartup(arguments, IsExisting);
    EXPECT_EQ(plan.Settings, TFrameSettings {}); // 240 x 240 at (0, 0), no picture
}

TEST(PlanStartupDetails, TheFileTestIsAskedOnlyAboutASingleOtherArgument)
{
    std::vector<std::string> asked;
    auto recording = [&](const std::string& path) {
        asked.push_back(path);
        // Answers yes to every path, so the lists below must be kept from the file test by their
        // length or by the word "auto".
        return true;
    };
    PlanStartup(TArguments {}, recording);
    PlanStartup(TArguments { "auto" }, recording);
    PlanStartup(TArguments { "a", "b" }, recording);
    // Checked before the last call, so that the one entry expected below can only come from it.
    EXPECT_TRUE(asked.empty());
    PlanStartup(TArguments { "a" }, recording);
    EXPECT_EQ(asked, TArguments { "a" });
}

TEST(PlanStartupDetails, PositionalSettingsAreRead)
{
    // There is no program path in this line, hence SplitCommandLine and not ProgramArguments. The
    // leading "auto" is the first of nine arguments and the other eight fill the settings in
    // order.
    TArguments arguments = SplitCommandLine("auto 10 20 320 5000 0 1 1 C:\\pics\\a.jpg");
    TStartupPlan plan = PlanStartup(arguments, IsExisting);
    EXPECT_EQ(plan.Settings, (TFrameSettings { 10, 20, 320, 5000, 0, 1, 1, "C:\\pics\\a.jpg" }));
}

} // namespace
} // namespace lumivane
