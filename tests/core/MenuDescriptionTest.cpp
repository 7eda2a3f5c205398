/*
 * Feeds text to the menu description and shortcut parsers and compares the items, shortcuts or
 * errors that come back. Shortcuts are tested first, alone and through a round trip, since an item
 * line may carry one as an option. Menu texts follow: well-formed, empty and malformed ones, where
 * an error must name its line and reason. The last test reads the menu file kept under res, so an
 * edit to its sizes, its next item's shortcut or its hidden debug item has to be matched here. The
 * tests share no state and can run in any order.
 */
#include "MenuDescription.h"

#include "TestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace lumivane {
namespace {

// An Expected of nullopt means the whole text is refused, with no partial result such as the
// modifiers read so far.
struct TShortCutCase {
    const char* Text;
    std::optional<TShortCut> Expected;
};

TEST(ShortCutTest, ReadsModifiersThenOneKey)
{
    // The refused keys @, [, / and : are the ASCII neighbours of A, Z, 0 and 9, so a range check
    // that is off by one fails here. A repeated modifier is accepted and counts once.
    const TShortCutCase cases[] = {
        { "Ctrl+B", TShortCut { .Ctrl = true, .Key = 'B' } },
        { "Shift+Alt+0", TShortCut { .Shift = true, .Alt = true, .Key = '0' } },
        { "Alt+Shift+Ctrl+Z", TShortCut { true, true, true, 'Z' } },
        { "Ctrl+Ctrl+N", TShortCut { .Ctrl = true, .Key = 'N' } },
        { "9", TShortCut { .Key = '9' } },
        { "", std::nullopt },
        { "Ctrl+", std::nullopt },
        { "Ctrl+b", std::nullopt },
        { "Ctrl+NN", std::nullopt },
        { "ctrl+N", std::nullopt },
        { "Ctrl-N", std::nullopt },
        { "Ctrl+@", std::nullopt },
        { "Ctrl+[", std::nullopt },
        { "Ctrl+/", std::nullopt },
        { "Ctrl+:", std::nullopt },
        { "Ctrl+\xef\xbc\xae", std::nullopt }, // a full-width N
        { "N+Ctrl", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseShortCut(c.Text), c.Expected) << c.Text;
}

TEST(ShortCutTest, TextReadsBackAsTheSameShortCut)
{
    EXPECT_EQ(ShortCutText({ .Ctrl = true, .Key = 'N' }), "Ctrl+N");
    EXPECT_EQ(ShortCutText({ .Shift = true, .Alt = true, .Key = '5' }), "Shift+Alt+5");
    // The trip starts from the struct because several texts can give one shortcut: "Ctrl+Ctrl+N"
    // reads the same as "Ctrl+N".
    for (const TShortCut shortCut : { TShortCut { true, false, true, 'A' },
             TShortCut { false, true, false, 'Z' }, TShortCut { true, true, true, '0' } })
        EXPECT_EQ(ParseShortCut(ShortCutText(shortCut)), shortCut) << ShortCutText(shortCut);
}

TEST(MenuDescriptionTest, ReadsItemsOptionsAndNesting)
{
    // The text mixes CR LF with LF, puts spaces before a line end and leaves the last line
    // unterminated. Two spaces of indentation make one level, so pmB00 with four has depth 2.
    auto items = ParseMenuDescription("# comment\r\n"
                                      "pmA \"開く...\" OnClick=pmAClick\r\n"
                                      "\r\n"
                                      "pmB   \"サイズ\"\n"
                                      "  pmB0 \"160\" Tag=160 Checked\n"
                                      "    pmB00 \"深い\" Tag=-7\n"
                                      "  # a comment inside a submenu\n"
                                      "  pmB1 \"a b  c\"   Tag=9223372036854775807  \n"
                                      "pmBar \"-\"\n"
                                      "pmC \"次\" ShortCut=Ctrl+N AutoCheck Hidden");
    // This has to be an ASSERT: the lines below index up to items[6] and would run past the end of
    // a shorter result.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].Name, "pmA");
    EXPECT_EQ(items[0].Caption, "開く...");
    EXPECT_EQ(items[0].OnClick, "pmAClick");
    EXPECT_EQ(items[1].Caption, "サイズ");
    EXPECT_EQ(items[1].OnClick, "");
    EXPECT_EQ(items[2].Depth, 1);
    EXPECT_EQ(items[2].Tag, 160);
    EXPECT_TRUE(items[2].Checked);
    EXPECT_FALSE(items[2].AutoCheck || items[2].Hidden || items[2].ShortCut);
    EXPECT_EQ(items[3].Depth, 2);
    EXPECT_EQ(items[3].Tag, -7);
    EXPECT_EQ(items[4].Depth, 1);
    EXPECT_EQ(items[4].Caption, "a b  c");
    EXPECT_EQ(items[4].Tag, 9223372036854775807LL);
    EXPECT_EQ(items[5].Depth, 0);
    EXPECT_EQ(items[5].Caption, "-");
    EXPECT_TRUE(items[6].AutoCheck && items[6].Hidden);
    EXPECT_FALSE(items[6].Checked);
    // The parentheses keep the comma between the braces from splitting the macro's arguments.
    EXPECT_EQ(items[6].ShortCut, (TShortCut { .Ctrl = true, .Key = 'N' }));
    // Commands count items only, not comments or blank lines, hidden items included.
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].Command, FirstMenuCommand + i) << items[i].Name;
}

TEST(MenuDescriptionTest, EmptyOrCommentsOnlyGiveNoItems)
{
    // Three spaces would be a bad indentation before an item, but a blank line is no error.
    for (const char* text : { "", "\n", "\r\n\r\n", "   ", "# only\n  # comments\n" })
        EXPECT_TRUE(ParseMenuDescription(text).empty()) << text;
}

struct TMalformedCase {
    const char* Text;
    int Line;
    const char* Reason;
};

TEST(MenuDescriptionTest, MalformedLinesAreReportedWithTheirNumber)
{
    const TMalformedCase cases[] = {
        { "pmA", 1, "no caption" },
        { "pmA 開く", 1, "caption not in double quotes" },
        { "pmA   ", 1, "caption not in double quotes" },
        { "pmA \"x", 1, "caption not closed" },
        { "# c\r\npmA \"x\" Bold", 2, "unknown option" },
        { "pmA \"x\" checked", 1, "unknown option" },
        { "  pmA \"x\"", 1, "item nested below nothing" },
        { "pmA \"x\"\n\n    pmB \"y\"", 3, "item nested below nothing" },
        { "pmA \"x\"\n   pmB \"y\"", 2, "indentation is not a multiple of two spaces" },
        { " # an odd comment is still a comment\n pmA \"x\"", 2,
            "indentation is not a multiple of two spaces" },
        { "pmA \"x\" ShortCut=Ctrl+", 1, "unknown shortcut" },
        { "pmA \"x\" ShortCut", 1, "unknown shortcut" },
        { "pmA \"x\" ShortCut=Ctrl+n", 1, "unknown shortcut" },
        { "pmA \"x\" Tag", 1, "tag is not a decimal integer" },
        { "pmA \"x\" Tag=", 1, "tag is not a decimal integer" },
        { "pmA \"x\" Tag=abc", 1, "tag is not a decimal integer" },
        { "pmA \"x\" Tag=12px", 1, "tag is not a decimal integer" },
        { "pmA \"x\" Tag=+5", 1, "tag is not a decimal integer" },
        { "pmA \"x\" Tag=0x10", 1, "tag is not a decimal integer" },
        { "pmA \"x\" Tag=9223372036854775808", 1, "tag is not a decimal integer" },
        { "pmA \"x\"\npmB \"y\" Tag=1\npmC \"z\" Tag=1e3", 3, "tag is not a decimal integer" },
        { "pmA\t\"x\"", 1, "no caption" },
    };
    for (const auto& c : cases) {
        try {
            ParseMenuDescription(c.Text);
            // Reached only when nothing was thrown; without it, a malformed text that parses would
            // pass unnoticed.
            ADD_FAILURE() << "read without an error: " << c.Text;
        } catch (const EMenuDescription& error) {
            EXPECT_EQ(error.Line(), c.Line) << c.Text;
            EXPECT_EQ(error.Reason(), c.Reason) << c.Text;
            EXPECT_EQ(std::string(error.what()),
                "メニューの定義の " + std::to_string(c.Line) + " 行目が読めません: " + c.Reason);
        }
    }
}

TEST(MenuDescriptionTest, TheFramesMenuReads)
{
    // Binary mode hands the parser the file's line ends untranslated.
    std::ifstream file(test::DataPath("../../res/PopupMenu1.menu"), std::ios::binary);
    ASSERT_TRUE(file);
    const std::string text { std::istreambuf_iterator<char>(file), {} };
    auto items = ParseMenuDescription(text);
    ASSERT_FALSE(items.empty());
    int sizes = 0;
    for (const auto& item : items) {
        if (item.Name.starts_with("pmSize") && item.Depth == 1) {
            // The sizes must stand in ascending order in the file: the first has tag 160, the
            // second 240, the twelfth 160 + 80 * 11 = 1040.
            EXPECT_EQ(item.Tag, 160 + 80 * sizes++) << item.Name;
        }
        if (item.Name == "pmNext") {
            EXPECT_EQ(item.ShortCut, (TShortCut { .Ctrl = true, .Key = 'N' }));
        }
        if (item.Name == "pmDebug") {
            EXPECT_TRUE(item.Hidden);
        }
    }
    // Catches sizes that are missing, renamed or moved to another depth, which the loop would
    // merely skip.
    EXPECT_EQ(sizes, 12);
}

} // namespace
} // namespace lumivane
