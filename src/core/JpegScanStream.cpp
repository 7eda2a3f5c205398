#include "JpegScanStream.h"

#include "JpegBandStart.h"
#include "JpegEntropyBits.h"

#include <algorithm>
#include <cstring>

namespace lumivane {

namespace {

// How much of the stream is made at a time.
constexpr std::size_t OutChunk = std::size_t { 64 } * 1024;

// Whether a byte of word is 0xFF.
bool HasFF(std::uint64_t word)
{
    const std::uint64_t inverse = ~word;
    return ((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) != 0;
}

} // namespace

TJpegScanStream::TJpegScanStream(const TJpegLayout& layout, std::unique_ptr<TByteReader> file)
    : FFile(std::move(file))
    , FLayout(layout)
{
}

TJpegScanStream::~TJpegScanStream() = default;

std::unique_ptr<TJpegScanStream> TJpegScanStream::Open(
    const TJpegLayout& layout, std::unique_ptr<TByteReader> file, int row, const TMcuStart& start)
{
    std::unique_ptr<TJpegScanStream> stream(new TJpegScanStream(layout, std::move(file)));
    if (!stream->Begin(row, start))
        return nullptr;
    return stream;
}

void TJpegScanStream::Put(std::uint32_t bits, int size)
{
    // FAcc keeps fewer than 8 bits between calls, so 32 more always fit.
    FAcc = (FAcc << size) | (size == 0 ? 0 : bits & ((std::uint64_t(1) << size) - 1));
    FAccBits += size;
    while (FAccBits >= 8) {
        FAccBits -= 8;
        const auto byte = static_cast<std::uint8_t>(FAcc >> FAccBits);
        FOut.push_back(byte);
        if (byte == 0xFF)
            FOut.push_back(0x00);
    }
}

void TJpegScanStream::PadAndFlush()
{
    if (FAccBits > 0)
        Put(0xFF, 8 - FAccBits); // as encoders pad: with ones
}

bool TJpegScanStream::Begin(int row, const TMcuStart& start)
{
    // The headers, the frame's height less the rows above.
    FOut = WithFrameHeight(
        FLayout.Header, FLayout.FrameHeightAt, FLayout.Height - row * FLayout.McuHeight);

    FFirst = start.Byte;
    FBits = std::make_unique<TEntropyBits>(*FFile, FFirst);
    if (FFirst != start.Byte)
        return false; // not a start a scan gives
    FBits->Drop(start.Bit);

    // The first MCU, symbol by symbol, its first DC of each component against 0.
    std::array<int, 4> predictors {};
    for (int c = 0; c < FLayout.Components; ++c)
        predictors[c] = start.Predictors[c];
    for (const TJpegLayout::TBlock& block : FLayout.Blocks) {
        const THuffTable& dc = FLayout.Dc[block.DcTable];
        const int s = FBits->Decode(dc);
        if (s < 0)
            return false;
        const std::uint32_t extra = FBits->Bits(s);
        if (block.FirstOfComponent) {
            const int diff = s == 0                        ? 0
                : static_cast<int>(extra) < (1 << (s - 1)) ? static_cast<int>(extra) - (1 << s) + 1
                                                           : static_cast<int>(extra);
            // libjpeg keeps the coefficient as a 16-bit value.
            const int value = static_cast<std::int16_t>(predictors[block.Component] + diff);
            const int magnitude = value < 0 ? -value : value;
            int size = 0;
            while ((magnitude >> size) != 0)
                ++size;
            if (size > 15 || dc.Length[size] == 0)
                return false;
            Put(dc.Code[size], dc.Length[size]);
            Put(static_cast<std::uint32_t>(value < 0 ? value + (1 << size) - 1 : value), size);
        } else {
            Put(dc.Code[s], dc.Length[s]);
            Put(extra, s);
        }
        const THuffTable& ac = FLayout.Ac[block.AcTable];
        for (int k = 1; k < 64;) {
            const int symbol = FBits->DecodeAc(ac);
            if (symbol < 0)
                return false;
            const int size = symbol & 15, run = symbol >> 4;
            Put(ac.Code[symbol], ac.Length[symbol]);
            Put(FBits->Bits(size), size);
            if (size)
                k += run + 1;
            else if (run == 15)
                k += 16;
            else
                break;
        }
    }
    const std::optional<std::uint64_t> end = FBits->MarkerBits(FFirst);
    return !end || FBits->Position(FFirst) <= *end;
}

void TJpegScanStream::Produce()
{
    FOut.clear();
    FOutAt = 0;
    while (FOut.size() < OutChunk && FStage != TStage::End) {
        if (FStage == TStage::Entropy && !FBits->MarkerBits(FFirst)) {
            // While the data's end is not in sight, the bits buffered go out and
            // the rest is taken from the file's bytes, shifted a word at a time.
            int buffered = FBits->Buffered();
            Put(FBits->Bits(buffered % 8), buffered % 8);
            for (buffered -= buffered % 8; buffered > 0; buffered -= std::min(buffered, 32))
                Put(FBits->Bits(std::min(buffered, 32)), std::min(buffered, 32));
            const std::span<const std::uint8_t> unread = FBits->Unread();
            FRaw.assign(unread.begin(), unread.end());
            FRawAt = 0;
            FStage = TStage::Raw;
        } else if (FStage == TStage::Raw) {
            ProduceRaw();
        } else if (FStage == TStage::Entropy) {
            // The rest of the data, 32 bits at a time up to the marker.
            for (int i = 0; i < 4096; ++i) {
                int size = 32;
                if (const std::optional<std::uint64_t> end = FBits->MarkerBits(FFirst)) {
                    const std::uint64_t at = FBits->Position(FFirst);
                    size = static_cast<int>(std::min<std::uint64_t>(32, *end - std::min(at, *end)));
                    if (size == 0) {
                        PadAndFlush();
                        const std::span<const std::uint8_t> rest = FBits->Unread();
                        FOut.insert(FOut.end(), rest.begin(), rest.end());
                        FStage = TStage::Rest;
                        break;
                    }
                }
                Put(FBits->Bits(size), size);
            }
        } else {
            const std::size_t at = FOut.size();
            FOut.resize(at + OutChunk);
            const std::size_t got = FFile->Read(FOut.data() + at, OutChunk);
            FOut.resize(at + got);
            if (got == 0)
                FStage = TStage::End;
        }
    }
}

void TJpegScanStream::ProduceRaw()
{
    FOut.reserve(OutChunk + 64);
    while (FOut.size() < OutChunk) {
        if (FRaw.size() - FRawAt < 9 && !FRawEnd) {
            FRaw.erase(FRaw.begin(), FRaw.begin() + static_cast<std::ptrdiff_t>(FRawAt));
            FRawAt = 0;
            const std::size_t kept = FRaw.size();
            FRaw.resize(kept + OutChunk);
            const std::size_t got = FFile->Read(FRaw.data() + kept, OutChunk);
            FRaw.resize(kept + got);
            FRawEnd = got == 0;
        }
        if (FRaw.size() - FRawAt >= 8) {
            std::uint64_t word;
            std::memcpy(&word, FRaw.data() + FRawAt, 8);
            word = __builtin_bswap64(word);
            if (!HasFF(word)) {
                // Eight data bytes: with the bits pending in front, eight out.
                const std::uint64_t out
                    = FAccBits == 0 ? word : (FAcc << (64 - FAccBits)) | (word >> FAccBits);
                FAcc = word;
                FRawAt += 8;
                if (!HasFF(out)) {
                    const std::uint64_t stored = __builtin_bswap64(out);
                    const std::size_t at = FOut.size();
                    FOut.resize(at + 8);
                    std::memcpy(FOut.data() + at, &stored, 8);
                } else {
                    for (int shift = 56; shift >= 0; shift -= 8) {
                        const auto byte = static_cast<std::uint8_t>(out >> shift);
                        FOut.push_back(byte);
                        if (byte == 0xFF)
                            FOut.push_back(0x00);
                    }
                }
                continue;
            }
        }
        if (FRawAt == FRaw.size()) {
            // The file ends without a marker.
            PadAndFlush();
            FStage = TStage::End;
            return;
        }
        const std::uint8_t byte = FRaw[FRawAt];
        if (byte != 0xFF) {
            Put(byte, 8);
            ++FRawAt;
        } else if (FRawAt + 1 < FRaw.size() && FRaw[FRawAt + 1] == 0) {
            Put(0xFF, 8);
            FRawAt += 2;
        } else {
            // The marker that ends the data, and the file from it on as it is.
            PadAndFlush();
            FOut.insert(FOut.end(), FRaw.begin() + static_cast<std::ptrdiff_t>(FRawAt), FRaw.end());
            FStage = TStage::Rest;
            return;
        }
    }
}

std::size_t TJpegScanStream::Read(std::uint8_t* buffer, std::size_t size)
{
    if (FOutAt == FOut.size())
        Produce();
    const std::size_t count = std::min(size, FOut.size() - FOutAt);
    std::memcpy(buffer, FOut.data() + FOutAt, count);
    FOutAt += count;
    return count;
}

} // namespace lumivane
