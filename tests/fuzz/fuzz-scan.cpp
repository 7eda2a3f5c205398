// libFuzzer entry point for the entropy scan: a JPEG decoded into the
// resampler by two to eight band decoders, which start where the scan says
// their rows start, and once more by a single decoder. Both must give the same
// bytes, or fail with the same message; the scan in several pieces must
// find what it finds in one, when it does not give up; and pieces decoded
// side by side in one thread must find exactly what they find decoded one at
// a time. Any difference stops the run.
//
// The target size comes from the input's last two bytes (1 to 96 pixels a side)
// and the decoder count from the one before, so the seeds are the test
// pictures as they are.

#include "DeclaredSize.h"
#include "Error.h"
#include "Image.h"
#include "ImageCompare.h"
#include "JpegBands.h"
#include "JpegEntropyScan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr long long MaxFuzzPixels = 1 << 18;
constexpr int MaxFuzzSide = 96;

struct TOutcome {
    std::optional<lumivane::TBitmap24> Picture;
    std::string Error;
};

TOutcome Zoomed(const lumivane::TReaderFor& readerFor, lumivane::TSize target, int decoders)
{
    TOutcome outcome;
    lumivane::TBitmap24 output;
    try {
        lumivane::DecodeJpegZoomed(
            readerFor, [&](int, int) { return target; },
            [&](lumivane::TSize size) {
                output = lumivane::TBitmap24(size.Width, size.Height);
                return output.Span();
            },
            [decoders](lumivane::TBandKind) { return decoders; }, 1);
        outcome.Picture = std::move(output);
    } catch (const lumivane::EError& error) {
        outcome.Error = error.what();
    }
    return outcome;
}

// The scan in `pieces` pieces finds every row where the scan in one does,
// and the same whether its pieces are decoded side by side or one at a time.
void CheckPieces(std::span<const std::uint8_t> bytes, int pieces)
{
    lumivane::TSpanReader header(bytes);
    const std::optional<lumivane::TJpegLayout> layout = lumivane::ReadJpegLayout(header);
    if (!layout)
        return;
    const auto readerFor = [&] { return std::make_unique<lumivane::TSpanReader>(bytes); };
    if (lumivane::ScanEntropyInPieces(*layout, readerFor, bytes.size(), 1, pieces, 2)
        != lumivane::ScanEntropyInPieces(*layout, readerFor, bytes.size(), 1, pieces, 1))
        __builtin_trap();
    const auto one = lumivane::ScanEntropy(*layout, readerFor, bytes.size(), 1);
    const auto many = lumivane::ScanEntropy(*layout, readerFor, bytes.size(), pieces);
    // Several pieces may give up where one does not (a piece that never falls
    // into step), never the other way round.
    if (many && !one)
        __builtin_trap();
    if (!many)
        return;
    for (std::size_t r = 0; r < one->Rows.size(); ++r) {
        const auto& a = one->Rows[r];
        const auto& b = many->Rows[r];
        if (!a || !b || a->Byte != b->Byte || a->Bit != b->Bit || a->Predictors != b->Predictors)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto pixels = lumivane::fuzz::JpegDeclaredPixels({ data, size });
    if (!pixels || *pixels > MaxFuzzPixels)
        return 0;
    const lumivane::TSize target { 1 + data[size - 2] % MaxFuzzSide,
        1 + data[size - 1] % MaxFuzzSide };
    const int decoders = 2 + data[size - 3] % 7;
    const std::span<const std::uint8_t> bytes(data, size);
    const lumivane::TReaderFor readerFor
        = [&] { return std::make_unique<lumivane::TSpanReader>(bytes); };

    CheckPieces(bytes, decoders);
    const TOutcome banded = Zoomed(readerFor, target, decoders);
    const TOutcome single = Zoomed(readerFor, target, 1);
    if (banded.Picture.has_value() != single.Picture.has_value() || banded.Error != single.Error)
        __builtin_trap();
    if (banded.Picture && lumivane::test::FirstDifference(*banded.Picture, *single.Picture))
        __builtin_trap();
    return 0;
}
