#include "JpegMcuLanes.h"

namespace lumivane {

namespace {

// The entries after an MCU's last block: none of them belongs to a block, so
// the loop leaves at the MCU's end without a test of its own at every step.
const std::array<std::uint32_t, 1 << MultiLookahead> McuEnd = [] {
    std::array<std::uint32_t, 1 << MultiLookahead> entries {};
    entries.fill(NoMultiEntry);
    return entries;
}();

} // namespace

TMcuSteps::TMcuSteps(const TJpegLayout& layout)
    : Count(static_cast<int>(layout.Blocks.size()))
{
    for (int b = 0; b <= Count; ++b) {
        const TJpegLayout::TBlock& block = layout.Blocks[static_cast<std::size_t>(b % Count)];
        const THuffTable& dc = layout.Dc[static_cast<std::size_t>(block.DcTable)];
        const THuffTable& ac = layout.Ac[static_cast<std::size_t>(block.AcTable)];
        Blocks[static_cast<std::size_t>(b)]
            = { dc.Multi.data(), ac.Multi.data(), block.Component, b % Count };
        if (b == Count) {
            Blocks[static_cast<std::size_t>(b)].Dc = McuEnd.data();
        } else {
            DcTables[static_cast<std::size_t>(b)] = &dc;
            AcTables[static_cast<std::size_t>(b)] = &ac;
        }
    }
}

namespace {

// A lane as the loop holds it, in registers.
struct TRegs {
    std::uint64_t Buffer;
    int Count;
    int K; // the next coefficient, 0: the DC code
    const TMcuSteps::TBlock* Block;
    const std::uint32_t* Table; // the entries for the next symbol
    std::uint32_t Symbols;
};

// One table entry: the DC code and its extra bits, or the AC symbols lying
// whole in the next bits, as many as belong to the block. At least 12 bits
// must be in the buffer. What the entry says is taken in with arithmetic,
// not branches, which the processor could not foresee: only a long code,
// symbols running past the block, and the MCU's end leave the loop.
[[gnu::always_inline]] inline bool Step(TRegs& r, std::uint16_t* sums)
{
    const std::uint32_t e = r.Table[r.Buffer >> (64 - MultiLookahead)];
    if (r.K + TMultiEntry::Before(e) >= 64) [[unlikely]]
        return false;
    const TMcuSteps::TBlock& block = *r.Block;
    // 0 for AC symbols, so that nothing tells them from a DC code.
    std::uint16_t& sum = sums[block.Component];
    sum = static_cast<std::uint16_t>(sum + static_cast<unsigned>(TMultiEntry::Difference(e)));
    r.Symbols += TMultiEntry::Count(e);
    const int bits = TMultiEntry::Bits(e);
    r.Buffer <<= bits;
    r.Count -= bits;
    const int k = r.K + TMultiEntry::Advance(e);
    const int ends = k >> 6; // 1 where the block is done (k is below 128)
    // Both tables are loaded either way, so that the choice is a select.
    const std::uint32_t* const ac = block.Ac;
    const std::uint32_t* const dc = r.Block[1].Dc;
    r.Table = ends ? dc : ac;
    r.Block += ends;
    r.K = k & (ends - 1);
    return true;
}

struct TSlow {
    TRegs Regs;
    bool Good;
};

// One symbol that no entry holds (a long code, or AC symbols that would run
// past the block's end), decoded the careful way.
__attribute__((noinline)) TSlow SlowStep(
    TRegs r, const TMcuSteps& steps, TEntropyBits& bits, std::uint16_t* sums)
{
    const TMcuSteps::TBlock& block = *r.Block;
    const auto index = static_cast<std::size_t>(block.Index);
    bits.Back(r.Buffer, r.Count);
    bool ends = false;
    if (r.K == 0) {
        const int size = bits.Decode(*steps.DcTables[index]);
        if (size < 0) {
            bits.Take(r.Buffer, r.Count);
            return { r, false };
        }
        if (size) {
            std::uint16_t& sum = sums[block.Component];
            sum = static_cast<std::uint16_t>(sum + static_cast<unsigned>(bits.Extend(size)));
        }
        r.K = 1;
        ++r.Symbols;
    } else {
        const int symbol = bits.DecodeAndSkip(*steps.AcTables[index]);
        if (symbol < 0) {
            bits.Take(r.Buffer, r.Count);
            return { r, false };
        }
        const int run = symbol >> 4;
        if (symbol & 15)
            r.K += run + 1;
        else if (run == 15)
            r.K += 16;
        else
            ends = true;
        ends = ends || r.K >= 64;
        ++r.Symbols;
    }
    bits.Take(r.Buffer, r.Count);
    if (ends) {
        ++r.Block;
        r.K = 0;
    }
    r.Table = r.K == 0 ? r.Block->Dc : r.Block->Ac;
    return { r, true };
}

TRegs Load(const TMcuSteps& steps, const TMcuLane& lane)
{
    TRegs r {};
    lane.Bits->Take(r.Buffer, r.Count);
    r.K = lane.Coefficient;
    r.Block = &steps.Blocks[static_cast<std::size_t>(lane.Block)];
    r.Symbols = lane.Symbols;
    r.Table = r.K == 0 ? r.Block->Dc : r.Block->Ac;
    return r;
}

void Store(const TMcuSteps& steps, TMcuLane& lane, const TRegs& r)
{
    lane.Bits->Back(r.Buffer, r.Count);
    lane.Coefficient = r.K;
    lane.Block = static_cast<int>(r.Block - steps.Blocks.data());
    lane.Symbols = r.Symbols;
}

// Whole bytes into the buffer, so that four steps find what they need.
[[gnu::always_inline]] inline void Fill(TRegs& r, TEntropyBits& bits)
{
    if (!bits.FillWord(r.Buffer, r.Count) && r.Count < 57) [[unlikely]]
        bits.Refill(r.Buffer, r.Count);
}

template <bool Two> int DecodeLanesOf(const TMcuSteps& steps, TMcuLane* lanes)
{
    std::uint16_t sums[2][4];
    for (int l = 0; l < (Two ? 2 : 1); ++l)
        for (int c = 0; c < 4; ++c)
            sums[l][c] = static_cast<std::uint16_t>(lanes[l].Sums[static_cast<std::size_t>(c)]);
    TEntropyBits& bitsA = *lanes[0].Bits;
    TEntropyBits& bitsB = *lanes[Two ? 1 : 0].Bits;
    TRegs a = Load(steps, lanes[0]);
    TRegs b = Two ? Load(steps, lanes[1]) : TRegs {};
    const TMcuSteps::TBlock* const end = steps.Blocks.data() + steps.Count;
    int lane = 0;
    bool good = true;
    for (;;) {
        Fill(a, bitsA);
        if constexpr (Two)
            Fill(b, bitsB);
        bool on = true;
#pragma GCC unroll 4
        for (int i = 0; i < 4 && on; ++i) {
            if (!(on = Step(a, sums[0])))
                lane = 0;
            else if (Two && !(on = Step(b, sums[1])))
                lane = 1;
        }
        if (on)
            continue;
        // The lane's MCU is done, or its next symbol needs the careful way.
        auto careful = [&](TRegs& r, TEntropyBits& bits, std::uint16_t* laneSums) {
            if (r.Block == end)
                return false;
            const TSlow slow = SlowStep(r, steps, bits, laneSums);
            r = slow.Regs;
            good = slow.Good;
            return good && r.Block != end;
        };
        if (!(lane == 0 ? careful(a, bitsA, sums[0]) : careful(b, bitsB, sums[1])))
            break;
    }
    Store(steps, lanes[0], a);
    if constexpr (Two)
        Store(steps, lanes[1], b);
    for (int l = 0; l < (Two ? 2 : 1); ++l) {
        for (int c = 0; c < 4; ++c)
            lanes[l].Sums[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(sums[l][c]);
    }
    TMcuLane& ended = lanes[lane];
    ended.Bad = !good;
    ended.Coefficient = 0;
    ended.Block = 0;
    return lane;
}

} // namespace

int DecodeLanes(const TMcuSteps& steps, TMcuLane* lanes, int count)
{
    return count == 2 ? DecodeLanesOf<true>(steps, lanes) : DecodeLanesOf<false>(steps, lanes);
}

} // namespace lumivane
