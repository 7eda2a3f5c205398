/*
 * Checks that frame settings survive the trip through a command line, and how a side is brought
 * into range. Settings are formatted as text, ReadLaunched puts a program path in front, splits
 * the line and parses what follows the path, so quoting, splitting and parsing are tested
 * together. Other tests feed hand-written text into the same path, to fix what missing, malformed
 * or unquoted values become.
 */
#include "FrameSettings.h"
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

// What a launched frame reads: its own command line, program path first.
TFrameSettings ReadLaunched(const std::string& parameters)
{
    // The program path holds a space itself, so it is quoted to stay one argument, the one dropped
    // below.
    std::vector<std::string> arguments
        = SplitCommandLine("\"C:\\Program Files\\Lumivane\\Lumivane.exe\" " + parameters);
    EXPECT_FALSE(arguments.empty());
    return ReadPositionalSettings(std::span(arguments).subspan(1));
}

TEST(PositionalForm, WritesTheSwitchesAsRandomLockFrameAndQuotesThePicture)
{
    TFrameSettings settings { -20, 35, 480, 10000, 1, 0, 1, "C:\\My Pictures\\a b.jpg" };
    EXPECT_EQ(FormatPositionalParameters(settings),
        "auto -20 35 480 10000 1 0 1 \"C:\\My Pictures\\a b.jpg\"");
    // Distinct switch values show the order, which differs from a slot's.
    settings.Random = 2;
    settings.Lock = 3;
    settings.Frame = 4;
    // Values other than 0 and 1 are written as they stand; the switches are not reduced to flags.
    EXPECT_EQ(FormatPositionalParameters(settings),
        "auto -20 35 480 10000 2 3 4 \"C:\\My Pictures\\a b.jpg\"");
}

TEST(PositionalForm, RoundTripsEveryValue)
{
    // The lowest 32-bit value is spelled -2147483647 - 1 because 2147483648 does not fit an int
    // before the minus applies. An empty picture must come back empty too.
    const TFrameSettings cases[] = {
        { -20, 35, 480, 10000, 1, 0, 1, "C:\\My Pictures\\a b.jpg" },
        { 0, 0, 240, 0, 0, 0, 0, "" },
        { -2147483647 - 1, 2147483647, 1040, 3600000, 0, 1, 0, "D:\\a.bmp" },
        { 5, -5, 160, 500, 1, 1, 1, "C:\\x  y.jpg" }, // a run of spaces survives quoting
        { 1, 2, 320, 0, 0, 0, 0, "C:\\写真\\夏 休み\\海.jpg" },
        { 1, 2, 320, 0, 0, 0, 0, "\\\\server\\share\\a b\\c.jpg" },
    };
    for (const TFrameSettings& settings : cases)
        EXPECT_EQ(ReadLaunched(FormatPositionalParameters(settings)), settings)
            << FormatPositionalParameters(settings);
}

TEST(PositionalForm, ReadsTheHandWrittenUnquotedExample)
{
    // Splitting cuts the path into C:\My, Pictures\a and b.jpg, and reading joins them again with
    // single spaces. The parentheses around the expected value keep its commas from splitting the
    // macro's arguments.
    EXPECT_EQ(ReadLaunched("auto -20 35 480 10000 1 0 1 C:\\My Pictures\\a b.jpg"),
        (TFrameSettings { -20, 35, 480, 10000, 1, 0, 1, "C:\\My Pictures\\a b.jpg" }));
}

TEST(PositionalForm, UnquotedRunsOfSpacesCollapseToOne)
{
    EXPECT_EQ(ReadLaunched("auto 0 0 240 0 0 0 0 C:\\x  y.jpg").Picture, "C:\\x y.jpg");
    EXPECT_EQ(ReadLaunched("auto 0 0 240 0 0 0 0 C:\\x \t y.jpg   ").Picture, "C:\\x y.jpg");
    EXPECT_EQ(ReadLaunched("auto 0 0 240 0 0 0 0 \"C:\\x  y.jpg\"").Picture, "C:\\x  y.jpg");
}

TEST(PositionalForm, MissingAndMalformedValuesReadAsZero)
{
    struct TCase {
        std::string Parameters;
        TFrameSettings Expected;
    };
    // A bad value becomes 0 without shifting those after it, and 5s gives 0, not 5. The base is
    // the exception: left out, it is 240. Both $ and 0x mark hexadecimal, so 0x140 reads as 320.
    const TCase cases[] = {
        { "auto", { 0, 0, 240, 0, 0, 0, 0, "" } },
        { "auto 10 20", { 10, 20, 240, 0, 0, 0, 0, "" } },
        { "auto 10 20 320 5000 1 1", { 10, 20, 320, 5000, 1, 1, 0, "" } },
        { "auto ten 20 320 5s 1 yes 1 a.jpg", { 0, 20, 320, 0, 1, 0, 1, "a.jpg" } },
        { "auto $10 0x20 0x140 -$1 1 1 1 a.jpg", { 16, 32, 320, -1, 1, 1, 1, "a.jpg" } },
        // Argument 1 is never looked at.
        { "whatever 1 2 320 4 1 0 0", { 1, 2, 320, 4, 1, 0, 0, "" } },
        { "auto 1 2 320 4 1 0 0 \"\"", { 1, 2, 320, 4, 1, 0, 0, "" } },
    };
    for (const TCase& test : cases)
        EXPECT_EQ(ReadLaunched(test.Parameters), test.Expected) << test.Parameters;
}

TEST(PositionalForm, ABaseThatIsNotPositiveKeepsTheDefault)
{
    for (const char* base : { "0", "-240", "junk", "2147483648" })
        EXPECT_EQ(
            ReadLaunched(std::string("auto 10 20 ") + base + " 0 0 0 0 a.jpg").Base, DefaultBase)
            << base;
    // A single path read positionally: a reachable default frame, not a 0 x 0 one.
    EXPECT_EQ(ReadLaunched("C:\\pics\\gone.jpg"), TFrameSettings {});
    // Reading keeps any positive base, even one below the menu; ClampBase is what raises 1 to 160.
    EXPECT_EQ(ReadLaunched("auto 10 20 1 0 0 0 0").Base, 1);
}

TEST(ClampBase, BringsASideOutsideTheMenuToItsNearerEnd)
{
    // Sides of zero or less take the default instead of the nearer end, so 0 does not become 160
    // as 1 does.
    const struct {
        std::int32_t Base, Shown;
    } cases[] = {
        { INT32_MIN, DefaultBase },
        { 0, DefaultBase },
        { 1, 160 },
        { 3, 160 },
        { 159, 160 },
        { 160, 160 },
        { 161, 161 }, // not on the menu, and still shown as given
        { 300, 300 },
        { 1039, 1039 },
        { 1040, 1040 },
        { 1041, 1040 },
        { 5000, 1040 },
        { 100000, 1040 },
        { INT32_MAX, 1040 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampBase(c.Base), c.Shown) << c.Base;
}

} // namespace
} // namespace lumivane
