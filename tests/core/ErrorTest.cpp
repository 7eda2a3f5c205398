// The final-period rule every message box applies, and the template filler.

#include "Error.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(MessageForDisplay, AppendsAPeriodUnlessTheLastCharacterIsOneOrSortsBelowIt)
{
    struct TCase {
        const char* Message;
        const char* Shown;
    };
    const TCase cases[] = {
        { "JPEG エラー #52", "JPEG エラー #52." }, // a Japanese message always gets one
        { "ビットマップイメージが不正です", "ビットマップイメージが不正です." },
        { "I/O エラー (5)", "I/O エラー (5)" }, // ")" sorts below "."
        { "done.", "done." },
        { "a, b,", "a, b," }, // "," sorts below "."
        { "why!", "why!" },
        { "a/b/", "a/b/." }, // "/" sorts just above "."
        { "x", "x." },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageForDisplay(c.Message), c.Shown) << c.Message;
}

TEST(FormatText, FillsTheOneMarkerOfItsTemplate)
{
    EXPECT_EQ(
        FormatText("ファイル %s は開けません", "C:\\a b.jpg"), "ファイル C:\\a b.jpg は開けません");
    EXPECT_EQ(FormatText("JPEG エラー #%d", 52), "JPEG エラー #52");
    EXPECT_EQ(FormatText("I/O エラー (%d)", -1), "I/O エラー (-1)");
    EXPECT_EQ(FormatText("'%s' の取得に失敗しました", "Left"), "'Left' の取得に失敗しました");
}

TEST(ZeroDivide, CarriesTheFloatingPointDivisionMessage)
{
    EXPECT_STREQ(EZeroDivide().what(), "0 による浮動小数点除算");
}

} // namespace
} // namespace lumivane
