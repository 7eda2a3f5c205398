// The final-period rule every message box applies, and the template filler.

#include "Error.h"
#include "Image.h"
#include "NaturalZoom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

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

// Our own texts go through the same rule, so each must end where it gives a
// period: a closing bracket would not.
TEST(MessageForDisplay, TheSizeRefusalsEndInAPeriod)
{
    const TBitmap24 pixel(1, 1);
    const struct {
        const char* Name;
        std::function<void()> Refuse;
        const char* Shown;
    } cases[] = {
        { "declared size", [] { CheckPictureSize(60000, 60000); },
            "画像が大きすぎます: 60000 × 60000." },
        { "resampled width", [&] { ZoomGraphic(pixel.View(), (1 << 20) + 1, 1); },
            "画像が大きすぎます: 1048577 × 1." },
    };
    for (const auto& c : cases) {
        try {
            c.Refuse();
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EError& error) {
            EXPECT_EQ(MessageForDisplay(error.what()), c.Shown) << c.Name;
        }
    }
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

TEST(InOutErrorMessage, WordsTheSystemsErrorCodes)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        { 2, "ファイルが見つかりません" },
        { 3, "不正なファイル名です" },
        { 4, "オープンしたファイルが多すぎます" },
        { 5, "ファイルへのアクセスが拒否されました" },
        { 6, "I/O エラー (6)" },
        { 123, "I/O エラー (123)" },
    };
    for (const auto& [code, message] : cases)
        EXPECT_EQ(InOutErrorMessage(code), message) << code;
}

// The box shows our own words for every failure: an EError's text, and for
// the standard library's exceptions what they mean, never their English.
TEST(DisplayedMessage, IsOursForEveryFailure)
{
    EXPECT_EQ(DisplayedMessage(EError("JPEG エラー #52")), "JPEG エラー #52");
    EXPECT_EQ(DisplayedMessage(EZeroDivide()), "0 による浮動小数点除算");
    EXPECT_EQ(DisplayedMessage(std::bad_alloc()), OutOfMemoryMessage);
    EXPECT_EQ(
        DisplayedMessage(std::out_of_range("vector::_M_range_check")), UnexpectedErrorMessage);
    EXPECT_EQ(DisplayedMessage(std::exception()), UnexpectedErrorMessage);
}

} // namespace
} // namespace lumivane
