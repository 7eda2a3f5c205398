#include "JpegScanStream.h"

#include "JpegBandStart.h"
#include "JpegEntropyBits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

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

// Bits the stream puts out as they are: a code, or a coefficient's extra bits.
struct TBitRun {
    std::uint32_t Bits;
    int Size;
};

// An end of block that ZRL codes (16 zeros each) may go before, as many as
// Room, without moving a coefficient: the block's coefficients are the same
// whether its last zeros are coded by the end of block alone or by ZRLs first.
struct TZrlSlot {
    std::size_t At; // the end of block's index among the runs
    int Table; // the block's AC table
    int Room;
};

// Decodes one MCU from bits into the runs that code it again: as they are,
// except the first block of each component in the first MCU, whose DC value
// is coded against a predictor of 0 (predictors holds the file's at the
// start). False when a code does not exist or the tables lack the one the
// value needs.
bool RecodeMcu(TEntropyBits& bits, const TJpegLayout& layout, const std::array<int, 4>* predictors,
    std::vector<TBitRun>& runs, std::vector<TZrlSlot>& slots)
{
    for (const TJpegLayout::TBlock& block : layout.Blocks) {
        const THuffTable& dc = layout.Dc[block.DcTable];
        const int s = bits.Decode(dc);
        if (s < 0)
            return false;
        const std::uint32_t extra = bits.Bits(s);
        if (predictors && block.FirstOfComponent) {
            const int diff = s == 0                        ? 0
                : static_cast<int>(extra) < (1 << (s - 1)) ? static_cast<int>(extra) - (1 << s) + 1
                                                           : static_cast<int>(extra);
            // libjpeg keeps the coefficient as a 16-bit value.
            const int value = static_cast<std::int16_t>((*predictors)[block.Component] + diff);
            const int magnitude = value < 0 ? -value : value;
            int size = 0;
            while ((magnitude >> size) != 0)
                ++size;
            if (size > 15 || dc.Length[size] == 0)
                return false;
            runs.push_back({ dc.Code[size], dc.Length[size] });
            runs.push_back(
                { static_cast<std::uint32_t>(value < 0 ? value + (1 << size) - 1 : value), size });
        } else {
            runs.push_back({ dc.Code[s], dc.Length[s] });
            runs.push_back({ extra, s });
        }
        const THuffTable& ac = layout.Ac[block.AcTable];
        for (int k = 1; k < 64;) {
            const int symbol = bits.DecodeAc(ac);
            if (symbol < 0)
                return false;
            const int size = symbol & 15, run = symbol >> 4;
            if (size == 0 && run != 15)
                slots.push_back({ runs.size(), block.AcTable, (63 - k) / 16 });
            runs.push_back({ ac.Code[symbol], ac.Length[symbol] });
            runs.push_back({ bits.Bits(size), size });
            if (size)
                k += run + 1;
            else if (run == 15)
                k += 16;
            else
                break;
        }
    }
    return true;
}

// The most MCUs coded again to bring the rest of the data onto whole bytes.
constexpr int MostAlignedMcus = 256;
// How much of the file from the band's first byte is read to code them.
constexpr std::size_t AlignWindow = std::size_t { 64 } * 1024;

// How many ZRLs go before the slots of each AC table so that `bits` more bits
// are put out, modulo 8: the fewest bits that do it, or nothing.
std::optional<std::array<int, 4>> ZrlsFor(
    const TJpegLayout& layout, const std::vector<TZrlSlot>& slots, int bits)
{
    std::array<int, 4> room {};
    for (const TZrlSlot& slot : slots)
        room[slot.Table] += slot.Room;
    std::optional<std::array<int, 4>> best;
    int bestBits = 0;
    std::array<int, 4> count {};
    // Eight of a table's ZRLs add a multiple of 8 bits: no more are ever needed.
    const auto tryFrom = [&](auto& self, int table, int added) -> void {
        if (table == 4) {
            if (added % 8 == bits % 8 && (!best || added < bestBits)) {
                best = count;
                bestBits = added;
            }
            return;
        }
        const int length = layout.Ac[table].Length[0xF0];
        const int most = length == 0 ? 0 : std::min(room[table], 7);
        for (count[table] = 0; count[table] <= most; ++count[table])
            self(self, table + 1, added + count[table] * length);
        count[table] = 0;
    };
    tryFrom(tryFrom, 0, 0);
    return best;
}

} // namespace

TJpegScanStream::TJpegScanStream(const TJpegLayout& layout, std::unique_ptr<TByteReader> file)
    : FFile(std::move(file))
    , FLayout(layout)
{
}

TJpegScanStream::~TJpegScanStream() = default;

std::unique_ptr<TJpegScanStream> TJpegScanStream::Open(const TJpegLayout& layout,
    const TReaderFor& readerFor, int row, const TMcuStart& start, bool align)
{
    std::unique_ptr<TJpegScanStream> stream(new TJpegScanStream(layout, readerFor()));
    if (!stream->ReadWindow(start))
        return nullptr;
    if ((align && stream->BeginAligned(row, start)) || stream->Begin(row, start))
        return stream;
    return nullptr;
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

bool TJpegScanStream::ReadWindow(const TMcuStart& start)
{
    if (start.Byte == 0 || FFile->SkipBytes(start.Byte - 1) != start.Byte - 1)
        return false;
    FWindow.resize(AlignWindow);
    std::size_t got = 0;
    while (got < FWindow.size()) {
        const std::size_t read = FFile->Read(FWindow.data() + got, FWindow.size() - got);
        if (read == 0)
            break;
        got += read;
    }
    FWindow.resize(got);
    FWindowEnds = got < AlignWindow;
    return true;
}

std::size_t TJpegScanStream::TResumed::Read(std::uint8_t* buffer, std::size_t size)
{
    if (FAt < FWindow.size()) {
        const std::size_t count = std::min(size, FWindow.size() - FAt);
        std::memcpy(buffer, FWindow.data() + FAt, count);
        FAt += count;
        return count;
    }
    return FRest.Read(buffer, size);
}

bool TJpegScanStream::BeginAligned(int row, const TMcuStart& start)
{
    // The first MCUs are coded again, with ZRLs before some ends of block
    // where they change no coefficient, until the data after them falls on
    // whole bytes of the stream as it does in the file: from there on the
    // stream is the file's bytes as they are, so a decoder reads exactly what
    // the file's decoder reads, to the data's end and whatever the data holds
    // there.
    const std::vector<std::uint8_t>& window = FWindow;
    TSpanReader local(window);
    std::uint64_t first = 1; // window[1] is the file's byte start.Byte
    TEntropyBits bits(local, first);
    if (first != 1)
        return false;
    bits.Drop(start.Bit);

    std::array<int, 4> predictors {};
    for (int c = 0; c < FLayout.Components; ++c)
        predictors[c] = start.Predictors[c];
    std::vector<TBitRun> runs;
    std::vector<TZrlSlot> slots;
    for (int mcu = 0; mcu < std::min(MostAlignedMcus, FLayout.McusPerRow); ++mcu) {
        if (!RecodeMcu(bits, FLayout, mcu == 0 ? &predictors : nullptr, runs, slots))
            return false;
        const std::uint64_t at = bits.Position(first);
        if (const std::optional<std::uint64_t> end = bits.MarkerBits(first); end && at > *end)
            return false; // past the data (or the window)
        int size = 0;
        for (const TBitRun& run : runs)
            size += run.Size;
        // The stream's bits so far (after the headers' whole bytes) must come
        // to where the file's next bit lies within its byte.
        const int inByte = static_cast<int>(at % 8);
        const std::optional<std::array<int, 4>> zrls
            = ZrlsFor(FLayout, slots, ((inByte - size) % 8 + 8) % 8);
        if (!zrls)
            continue;

        FOut = WithFrameHeight(
            FLayout.Header, FLayout.FrameHeightAt, FLayout.Height - row * FLayout.McuHeight);
        std::array<int, 4> left = *zrls;
        std::size_t slot = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (; slot < slots.size() && slots[slot].At == i; ++slot) {
                const int table = slots[slot].Table;
                const int count = std::min(left[table], slots[slot].Room);
                left[table] -= count;
                for (int z = 0; z < count; ++z)
                    Put(FLayout.Ac[table].Code[0xF0], FLayout.Ac[table].Length[0xF0]);
            }
            Put(runs[i].Bits, runs[i].Size);
        }
        // The rest of the byte the next bit lies in, then the file's bytes.
        std::size_t from = 1 + static_cast<std::size_t>(at / 8);
        if (inByte > 0) {
            if (from >= window.size())
                return false;
            const std::uint8_t byte = window[from];
            Put(byte, 8 - inByte);
            ++from;
            if (byte == 0xFF) {
                if (from >= window.size() || window[from] != 0)
                    return false;
                ++from;
            }
        }
        if (FAccBits != 0)
            return false;
        FOut.insert(FOut.end(), window.begin() + static_cast<std::ptrdiff_t>(from), window.end());
        FStage = FWindowEnds ? TStage::End : TStage::Rest;
        FAligned = true;
        return true;
    }
    return false;
}

bool TJpegScanStream::Begin(int row, const TMcuStart& start)
{
    // The headers, the frame's height less the rows above.
    FOut = WithFrameHeight(
        FLayout.Header, FLayout.FrameHeightAt, FLayout.Height - row * FLayout.McuHeight);

    // The file from the byte before the start on, window[1] being byte 1.
    FResumed = std::make_unique<TResumed>(FWindow, *FFile);
    FFirst = 1;
    FBits = std::make_unique<TEntropyBits>(*FResumed, FFirst);
    if (FFirst != 1)
        return false; // not a start a scan gives
    FBits->Drop(start.Bit);

    // The first MCU, its first DC of each component against 0.
    std::array<int, 4> predictors {};
    for (int c = 0; c < FLayout.Components; ++c)
        predictors[c] = start.Predictors[c];
    std::vector<TBitRun> runs;
    std::vector<TZrlSlot> slots;
    if (!RecodeMcu(*FBits, FLayout, &predictors, runs, slots))
        return false;
    for (const TBitRun& run : runs)
        Put(run.Bits, run.Size);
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
