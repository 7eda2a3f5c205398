// libFuzzer entry point for the BMP loader: arbitrary bytes through DecodeBmp, then
// every byte of every row of the view is read, so a view that reaches past its
// storage or the input shows up under AddressSanitizer.

#include "BmpDecoder.h"
#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A few bytes of RLE may declare up to 400 megapixels, which decode correctly but
// take seconds to fill: skip such inputs rather than slow the search down.
constexpr long long MaxFuzzPixels = 1 << 22;

long long DeclaredPixels(const std::uint8_t* data, std::size_t size)
{
    const auto u16
        = [&](std::size_t at) { return static_cast<long long>(data[at] | data[at + 1] << 8); };
    const auto i32 = [&](std::size_t at) {
        return static_cast<long long>(
            static_cast<std::int32_t>(std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8
                | std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24));
    };
    if (size < 26)
        return 0;
    if (i32(14) == 12)
        return u16(18) * u16(20);
    return std::llabs(i32(18)) * std::llabs(i32(22));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (DeclaredPixels(data, size) > MaxFuzzPixels)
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
