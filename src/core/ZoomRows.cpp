#include "ZoomRows.h"

#include "Error.h"
#include "Orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumivane {

TRowMap RowMapFor(TOrientation orientation, int storedWidth, int storedHeight)
{
    TRowMap map;
    map.StoredWidth = storedWidth;
    map.StoredHeight = storedHeight;
    map.Transposes = SwapsSides(orientation);
    switch (orientation) {
    case TOrientation::Upright:
    case TOrientation::Transpose: // stored (x, y) is upright (y, x)
        break;
    case TOrientation::MirrorLeftRight:
    case TOrientation::TurnCounterClockwise: // (x, y) is (y, w - 1 - x)
        map.PixelsReversed = true;
        break;
    case TOrientation::MirrorTopBottom:
    case TOrientation::TurnClockwise: // (x, y) is (h - 1 - y, x)
        map.LinesReversed = true;
        break;
    case TOrientation::Turn180:
    case TOrientation::Transverse: // (x, y) is (h - 1 - y, w - 1 - x)
        map.LinesReversed = true;
        map.PixelsReversed = true;
        break;
    }
    return map;
}

TOutputPart WholeOutput(const TPlan& plan, const TRowMap& map)
{
    return { 0, map.Transposes ? plan.Groups : plan.Height };
}

namespace {

// The output columns of groups [first, last).
int FirstColumnOf(int group)
{
    return static_cast<int>(Lanes * group);
}

int EndColumnOf(const TPlan& plan, int group)
{
    return std::min(plan.Width, static_cast<int>(Lanes * group));
}

} // namespace

TRowGate::TRowGate(const TPlan& plan, const TRowMap& map, TOutputPart part)
    : FWanted(static_cast<std::size_t>(map.StoredHeight), 0)
{
    // The lines the part reads, and the range from its first to its last.
    int first = 0;
    int last = -1;
    auto mark = [&](int from, int to) {
        for (int line = from; line <= to; ++line)
            FWanted[static_cast<std::size_t>(map.StoredRow(line))] = 1;
    };
    if (map.Transposes) {
        const int end = EndColumnOf(plan, part.Last);
        for (int j = FirstColumnOf(part.First); j < end; ++j)
            mark(plan.FirstColumn[j], plan.LastColumn[j]);
        first = plan.FirstColumn[FirstColumnOf(part.First)];
        last = plan.LastColumn[end - 1];
    } else {
        first = plan.FirstSample[part.First];
        last = plan.LastSample[part.Last - 1];
        for (int line = first; line <= last; ++line)
            if (plan.Use[line] != KUnused)
                mark(line, line);
    }
    FFirst = std::min(map.StoredRow(first), map.StoredRow(last));
    FLast = std::max(map.StoredRow(first), map.StoredRow(last));
}

bool TRowGate::Admit(int y)
{
    if (y < FNext || y >= static_cast<int>(FWanted.size()))
        throw EError(KOutOfOrder);
    for (int skipped = std::max(FNext, FFirst); skipped < y; ++skipped)
        if (Wants(skipped))
            throw EError(KRowsMissing);
    FNext = y + 1;
    return Wants(y);
}

void TRowGate::Finish() const
{
    for (int y = std::max(FNext, FFirst); y <= FLast; ++y)
        if (Wants(y))
            throw EError(KRowsMissing);
}

namespace {

// Stored rows that stay rows: output rows [first, last) computed as the
// source rows they read pass by, top-down or bottom-up. Each source row is
// used as those output rows need it (products, row taps, or a copy), then
// every output row it completes is written. Rows mirrored left to right are
// read through the plan's mirrored column tables, so they are not copied.
class TLineFeed final : public TFeed {
public:
    TLineFeed(const TPlan& plan, const TKernels& kernels, const TImageSpan& output,
        const TRowMap& map, TOutputPart part)
        : FPlan(plan)
        , FKernels(kernels)
        , FOutput(output)
        , FMap(map)
        , FGroups { 0, plan.Groups }
        , FRowBytes(static_cast<std::size_t>(plan.SourceWidth) * 3)
        , FWork(plan)
        , FBytes(NeedsBytes(plan, map) ? FRowBytes : 0)
        , FNextOutput(map.LinesReversed ? part.Last - 1 : part.First)
        , FLeft(part.Last - part.First)
    {
    }

    void Row(int y, const std::uint8_t* bgr) override
    {
        const int line = FMap.Line(y);
        switch (UseOf(line)) {
        case KProducts:
            FKernels.Products(FPlan, FGroups, bgr, FWork.Products.Slot(line));
            FWork.Products.MarkStored(line);
            break;
        case KTaps: {
            // Only the next output row reads it: no earlier one reads a row
            // this low, no later one a row this high.
            const std::int32_t* samples = FPlan.Samples(FNextOutput);
            for (; FNextTap < Taps && samples[FNextTap] == line; ++FNextTap)
                FKernels.DirectTap(FPlan, FGroups, bgr, FNextTap, FPlan.Weights(FNextOutput),
                    FWork.Sums.data(), FOutput.Row(FNextOutput));
            break;
        }
        default:
            std::memcpy(FBytes.Slot(line), bgr, FRowBytes);
        }
        auto bytes = [this](int row) -> const std::uint8_t* { return FBytes.Slot(row); };
        while (FLeft > 0 && Completes(line)) {
            // Rows done tap by tap are written by their last tap.
            if (UseOf(FPlan.LastSample[FNextOutput]) != KTaps)
                ZoomRow(
                    FPlan, FKernels, FGroups, FWork, FNextOutput, bytes, FOutput.Row(FNextOutput));
            FNextOutput += FMap.LinesReversed ? -1 : 1;
            FNextTap = 0;
            --FLeft;
        }
    }

private:
    // Bottom-up, the row taps of an output row would come last tap first,
    // and the sum is taken first tap first: its rows are kept until the
    // first arrives.
    TRowUse UseOf(int line) const
    {
        const auto use = static_cast<TRowUse>(FPlan.Use[static_cast<std::size_t>(line)]);
        return use == KTaps && FMap.LinesReversed ? KBytes : use;
    }

    static bool NeedsBytes(const TPlan& plan, const TRowMap& map)
    {
        return (map.LinesReversed && plan.AnyDirect)
            || std::find(plan.Use.begin(), plan.Use.end(), KBytes) != plan.Use.end();
    }

    // Whether the next output row has every row it reads once `line` is in.
    bool Completes(int line) const
    {
        return FMap.LinesReversed ? FPlan.FirstSample[FNextOutput] >= line
                                  : FPlan.LastSample[FNextOutput] <= line;
    }

    const TPlan& FPlan;
    const TKernels& FKernels;
    const TImageSpan FOutput;
    const TRowMap FMap;
    const TGroups FGroups;
    const std::size_t FRowBytes;
    TRowWork FWork;
    TByteRing FBytes; // copies of the rows marked KBytes
    int FNextOutput; // the next output row to compute
    int FNextTap = 0; // its next row tap, where it is done tap by tap
    int FLeft; // output rows still to compute
};

// Stored rows that become upright columns: each output column is resampled
// once the four upright columns it reads have arrived, straight from those
// lines, every pixel summing its taps in the plain form's order (row taps
// outer, column taps inner). Along a line the row taps of consecutive output
// rows lie side by side, as the column taps of a row's output columns do, so
// the kernels gather them as they gather those, through the line plan.
class TColumnFeed final : public TFeed {
public:
    TColumnFeed(const TPlan& plan, const TPlan& lines, const TImageSpan& output, const TRowMap& map,
        TOutputPart part)
        : FPlan(plan)
        , FLines(lines)
        , FColumn(ChooseKernels(FLines).Column)
        , FOutput(output)
        , FMap(map)
        , FLineBytes(static_cast<std::size_t>(map.StoredWidth) * 3)
        , FFirst(FirstColumnOf(part.First))
        , FEnd(EndColumnOf(plan, part.Last))
        , FNext(map.LinesReversed ? FEnd - 1 : FFirst)
        , FHeld(Taps * FLineBytes)
        , FColumns(static_cast<std::size_t>(BlockColumns) * ColumnBytes() + 1)
    {
    }

    void Row(int y, const std::uint8_t* bgr) override
    {
        const int column = FMap.Line(y);
        std::memcpy(Held(column), bgr, FLineBytes);
        while (FNext >= FFirst && FNext < FEnd && Completes(FNext, column)) {
            ZoomColumn(FNext);
            const bool endsBlock = FMap.LinesReversed
                ? FNext == FFirst || FNext % BlockColumns == 0
                : FNext == FEnd - 1 || (FNext + 1) % BlockColumns == 0;
            if (endsBlock)
                WriteBlock(FNext / BlockColumns);
            FNext += FMap.LinesReversed ? -1 : 1;
        }
    }

private:
    // An output column's samples lie within four consecutive upright
    // columns, and it is resampled as soon as the last of them arrives, so
    // slot column % 4 holds none that a column still to come reads.
    std::uint8_t* Held(int column)
    {
        return FHeld.data() + static_cast<std::size_t>(column & 3) * FLineBytes;
    }

    bool Completes(int j, int column) const
    {
        return FMap.LinesReversed ? column <= FPlan.FirstColumn[static_cast<std::size_t>(j)]
                                  : column >= FPlan.LastColumn[static_cast<std::size_t>(j)];
    }

    // Output columns are resampled into a block of them, written to the
    // output rows once the block is whole: a column written straight into
    // the rows would touch a cache line of every row for each 3 bytes.
    static constexpr int BlockColumns = 16;

    std::size_t ColumnBytes() const { return static_cast<std::size_t>(FPlan.Height) * 3; }

    std::uint8_t* BlockColumn(int j)
    {
        return FColumns.data() + static_cast<std::size_t>(j % BlockColumns) * ColumnBytes();
    }

    void WriteBlock(int block)
    {
        const int first = std::max(FFirst, block * BlockColumns);
        const int end = std::min(FEnd, (block + 1) * BlockColumns);
        const std::uint8_t* columns[BlockColumns];
        for (int j = first; j < end; ++j)
            columns[j - first] = BlockColumn(j);
        const int last = end - first - 1;
        for (int i = 0; i < FPlan.Height; ++i) {
            std::uint8_t* out = FOutput.Row(i) + 3 * std::ptrdiff_t(first);
            const std::size_t at = static_cast<std::size_t>(i) * 3;
            // Four bytes a pixel, each next pixel overwriting the fourth; the
            // block's last stops at its own three, the next belonging to
            // another block (or another band's). The columns have a byte to
            // spare at the end.
            for (std::ptrdiff_t k = 0; k < last; ++k)
                std::memcpy(out + 3 * k, columns[k] + at, 4);
            std::memcpy(out + 3 * std::ptrdiff_t(last), columns[last] + at, 3);
        }
    }

    void ZoomColumn(int j)
    {
        const std::uint8_t* sources[Taps];
        double wx[Taps];
        for (int u = 0; u < Taps; ++u) {
            const std::size_t at
                = static_cast<std::size_t>((j / Lanes * Taps + u) * Lanes + j % Lanes);
            sources[u] = Held(FPlan.ColumnOffset[at] / 3);
            wx[u] = FPlan.ColumnWeight[at];
        }
        FColumn(FLines, { 0, FLines.Groups }, sources, wx, BlockColumn(j));
    }

    const TPlan& FPlan;
    const TPlan& FLines; // the output rows as the columns of the lines
    decltype(TKernels::Column) FColumn;
    const TImageSpan FOutput;
    const TRowMap FMap;
    const std::size_t FLineBytes;
    const int FFirst; // the part's output columns [FFirst, FEnd)
    const int FEnd;
    int FNext; // the next output column to resample
    std::vector<std::uint8_t, TZeroedAllocator<std::uint8_t>> FHeld; // see TRowRing
    std::vector<std::uint8_t, TZeroedAllocator<std::uint8_t>> FColumns; // [column % block][row]
};

} // namespace

TPlan LinesFor(const TRowMap& map, const TPlan& plan)
{
    return map.Transposes ? LinePlan(plan, map.PixelsReversed) : TPlan {};
}

std::unique_ptr<TFeed> MakeFeed(const TPlan& plan, const TKernels& kernels, const TPlan& lines,
    const TImageSpan& output, const TRowMap& map, TOutputPart part)
{
    if (map.Transposes)
        return std::make_unique<TColumnFeed>(plan, lines, output, map, part);
    return std::make_unique<TLineFeed>(plan, kernels, output, map, part);
}

} // namespace lumivane
