// libFuzzer entry point for the BMP loader: arbitrary bytes through DecodeBmp, then
// every byte of every row of the view is read, so a view that reaches past its
// storage or the input shows up under AddressSanitizer.

#include "BmpDecoder.h"
#include "DeclaredSize.h"
#include "Error.h"

#include <cstddef>
#include <cstdint>

namespace {

// A few bytes of RLE may declare up to 400 megapixels, which decode correctly but
// take seconds to fill. Even 4 megapixels take half a second each under the
// sanitizers, and a corpus full of them slowed the search tenfold, while no
// branch of the run decoder needs a picture larger than this. Stored pixels are
// not bounded here: their rows must be in the input, and a declared size far
// beyond it is what the size and length checks are there for.
constexpr long long MaxFuzzPixels = 1 << 18;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (lumivane::fuzz::BmpRunLengthEncoded({ data, size })
        && lumivane::fuzz::BmpDeclaredPixels({ data, size }) > MaxFuzzPixels)
        return 0;
    try {
        const lumivane::TBmpPicture picture = lumivane::DecodeBmp({ data, size });
        const lumivane::TImageView& view = picture.View;
        if (view.Width < 0 || view.Height < 0)
            __builtin_trap();
        unsigned sum = 0;
        for (int y = 0; y < view.Height; ++y)
            for (int i = 0; i < view.Width * 3; ++i)
                sum += view.Row(y)[i];
        volatile unsigned keep = sum;
        (void)keep;
    } catch (const lumivane::EError&) {
    }
    return 0;
}
