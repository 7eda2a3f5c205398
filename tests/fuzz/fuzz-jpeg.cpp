// libFuzzer entry point for the JPEG loader: arbitrary bytes through TSpanReader into
// a sink that checks the decoder keeps its promises (the size once, every row once,
// from the top, each row readable in full).

#include "Error.h"
#include "JpegDecoder.h"

#include <cstddef>
#include <cstdint>

namespace {

// Larger pictures decode correctly too, but a few bytes can declare one and then
// cost seconds of filled-in rows each: they would only slow the search down.
constexpr long long MaxFuzzPixels = 1 << 18;

struct TTooLarge { };

class TCheckingSink final : public lumivane::TRowSink {
public:
    void Begin(int width, int height) override
    {
        if (FBegun || width <= 0 || height <= 0)
            __builtin_trap();
        FBegun = true;
        if (static_cast<long long>(width) * height > MaxFuzzPixels)
            throw TTooLarge {};
        FWidth = width;
        FHeight = height;
    }
    void Row(int y, const std::uint8_t* bgr) override
    {
        if (!FBegun || y != FNextRow || y >= FHeight)
            __builtin_trap();
        ++FNextRow;
        unsigned sum = 0;
        for (int i = 0; i < FWidth * 3; ++i)
            sum += bgr[i];
        FSum = FSum + sum;
    }
    bool Complete() const { return FBegun && FNextRow == FHeight; }

private:
    bool FBegun = false;
    int FWidth = 0;
    int FHeight = 0;
    int FNextRow = 0;
    volatile unsigned FSum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lumivane::TSpanReader reader({ data, size });
    TCheckingSink sink;
    try {
        lumivane::DecodeJpeg(reader, sink);
        if (!sink.Complete())
            __builtin_trap();
    } catch (const lumivane::EError&) {
    } catch (const TTooLarge&) {
    }
    return 0;
}
