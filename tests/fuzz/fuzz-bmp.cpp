// libFuzzer entry point for the BMP decoder: arbitrary bytes read a piece at a
// time into the full-size picture, against the whole-file decoder it replaced.
// Both give the same bytes or the same error, and the rows arrive each once,
// in order, after Begin; AddressSanitizer sees any read past a piece or a row.

#include "BmpDecoder.h"
#include "BmpOracle.h"
#include "DeclaredSize.h"
#include "Error.h"
#include "ImageCompare.h"
#include "Orientation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// A few bytes of RLE may declare up to 400 megapixels, which decode correctly but
// take seconds to fill. Even 4 megapixels take half a second each under the
// sanitizers, and a corpus full of them slowed the search tenfold, while no
// branch of the run decoder needs a picture larger than this. Stored pixels are
// not bounded here: their rows must be in the input, and a declared size far
// beyond it is what the size and length checks are there for.
constexpr long long MaxFuzzPixels = 1 << 18;

// Checks the order of what a decoder says, then passes it on.
class TOrderedSink final : public lumivane::TRowSink {
public:
    void Orient(lumivane::TOrientation orientation) override
    {
        if (FHeight >= 0 || FOriented)
            __builtin_trap();
        FOriented = true;
        FSink.Orient(orientation);
    }
    void Begin(int width, int height) override
    {
        if (FHeight >= 0 || width < 0 || height < 0)
            __builtin_trap();
        FHeight = height;
        FSink.Begin(width, height);
    }
    void Row(int y, const std::uint8_t* bgr) override
    {
        if (y != FNext++ || y >= FHeight)
            __builtin_trap();
        FSink.Row(y, bgr);
    }
    lumivane::TBitmap24 Take()
    {
        if (FNext != FHeight)
            __builtin_trap();
        return FSink.Take();
    }

private:
    lumivane::TUprightBitmapSink FSink;
    bool FOriented = false;
    int FHeight = -1;
    int FNext = 0;
};

struct TOutcome {
    std::optional<lumivane::TBitmap24> Picture;
    std::string Error;
};

template <class TDecode> TOutcome Attempt(const TDecode& decode)
{
    try {
        return { decode(), {} };
    } catch (const lumivane::EError& error) {
        return { std::nullopt, error.what() };
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    if (lumivane::fuzz::BmpRunLengthEncoded(bytes)
        && lumivane::fuzz::BmpDeclaredPixels(bytes) > MaxFuzzPixels)
        return 0;
    const TOutcome streamed = Attempt([&] {
        TOrderedSink sink;
        lumivane::DecodeBmp([&] { return std::make_unique<lumivane::TSpanReader>(bytes); }, sink);
        return sink.Take();
    });
    const TOutcome whole = Attempt([&] { return lumivane::oracle::bmp::PlainDecodeBmp(bytes); });
    if (streamed.Error != whole.Error || streamed.Picture.has_value() != whole.Picture.has_value())
        __builtin_trap();
    if (streamed.Picture
        && lumivane::test::FirstDifference(*streamed.Picture, *whole.Picture).has_value())
        __builtin_trap();
    return 0;
}
