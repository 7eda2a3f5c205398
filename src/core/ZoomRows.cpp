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

// Stored rows that become upright columns: the output is computed a strip of
// output columns at a time, each once the columns it reads have all arrived.
// They are held as they came (a few dozen of them); each upright row of the
// strip is gathered from them into an upright row, and from there the strip
// is resampled exactly as a whole picture is (every output row, the products
// of each source row once), so each output pixel sums its taps in the plain
// form's order.
class TColumnFeed final : public TFeed {
public:
    TColumnFeed(const TPlan& plan, const TKernels& kernels, const TImageSpan& output,
        const TRowMap& map, TOutputPart part)
        : FPlan(plan)
        , FKernels(kernels)
        , FOutput(output)
        , FMap(map)
        , FLineBytes(static_cast<std::size_t>(map.StoredWidth) * 3)
        , FWork(plan)
        , FRow(static_cast<std::size_t>(plan.SourceWidth) * 3 + 1)
    {
        PlanStrips(part);
        FHeld.resize(static_cast<std::size_t>(FCapacity) * FLineBytes + 1);
    }

    void Row(int y, const std::uint8_t* bgr) override
    {
        const int column = FMap.Line(y);
        std::memcpy(Held(column), bgr, FLineBytes);
        while (FNext < FStrips.size() && Completes(FStrips[FNext], column))
            ZoomStrip(FStrips[FNext++]);
    }

private:
    struct TStrip {
        TGroups Groups;
        int FirstColumn; // the upright columns it reads
        int LastColumn;
        std::vector<int> Columns; // those it samples
    };

    // Strips of whole groups, each reading at most StripColumns columns
    // where its first groups allow, in the order their columns arrive.
    void PlanStrips(TOutputPart part)
    {
        // Only the columns some output column samples arrive (the gate's), so
        // they are held by their rank among those: a strong reduction holds
        // the few it samples, not every column in between.
        FRank.assign(static_cast<std::size_t>(FPlan.SourceWidth), -1);
        for (int j = FirstColumnOf(part.First); j < EndColumnOf(FPlan, part.Last); ++j)
            for (int l = FPlan.FirstColumn[j]; l <= FPlan.LastColumn[j]; ++l)
                FRank[static_cast<std::size_t>(l)] = 0;
        int rank = 0;
        for (int& r : FRank)
            if (r == 0)
                r = rank++;
        // Groups join a strip four at a time, so the widest kernels take
        // whole pairs of them (measured: 128 columns four groups at a time
        // take 0.97 of 64 columns one group at a time for a 24 MP photo on
        // its side, reduced to 1040).
        constexpr int StripColumns = 128;
        constexpr int StripStep = 4;
        for (int g = part.First; g < part.Last;) {
            TStrip strip;
            const int firstStep = std::min(StripStep, part.Last - g);
            strip.Groups = { g, g + firstStep };
            strip.FirstColumn = FPlan.FirstColumn[FirstColumnOf(g)];
            strip.LastColumn = FPlan.LastColumn[EndColumnOf(FPlan, g + firstStep) - 1];
            while (strip.Groups.Last < part.Last) {
                const int step = std::min(StripStep, part.Last - strip.Groups.Last);
                const int last = FPlan.LastColumn[EndColumnOf(FPlan, strip.Groups.Last + step) - 1];
                if (last - strip.FirstColumn + 1 > StripColumns)
                    break;
                strip.LastColumn = last;
                strip.Groups.Last += step;
            }
            std::vector<std::uint8_t> sampled(
                static_cast<std::size_t>(strip.LastColumn - strip.FirstColumn + 1), 0);
            for (int j = FirstColumnOf(strip.Groups.First);
                 j < EndColumnOf(FPlan, strip.Groups.Last); ++j)
                for (int l = FPlan.FirstColumn[j]; l <= FPlan.LastColumn[j]; ++l)
                    sampled[static_cast<std::size_t>(l - strip.FirstColumn)] = 1;
            for (int l = strip.FirstColumn; l <= strip.LastColumn; ++l)
                if (sampled[static_cast<std::size_t>(l - strip.FirstColumn)])
                    strip.Columns.push_back(l);
            FCapacity = std::max(FCapacity,
                FRank[static_cast<std::size_t>(strip.Columns.back())]
                    - FRank[static_cast<std::size_t>(strip.Columns.front())] + 1);
            g = strip.Groups.Last;
            FStrips.push_back(std::move(strip));
        }
        if (FMap.LinesReversed)
            std::reverse(FStrips.begin(), FStrips.end());
    }

    // A strip's columns lie within FCapacity consecutive ranks, so slot
    // rank % FCapacity holds no two of them.
    std::uint8_t* Held(int column)
    {
        const int rank = FRank[static_cast<std::size_t>(column)];
        return FHeld.data() + static_cast<std::size_t>(rank % FCapacity) * FLineBytes;
    }

    bool Completes(const TStrip& strip, int column) const
    {
        return FMap.LinesReversed ? column <= strip.FirstColumn : column >= strip.LastColumn;
    }

    void ZoomStrip(const TStrip& strip)
    {
        // The products held are another strip's columns.
        FWork.Products.Forget();
        FMoves.clear();
        for (const int column : strip.Columns)
            FMoves.push_back({ Held(column), FRow.data() + static_cast<std::size_t>(column) * 3 });
        const int pixels = FMap.StoredWidth;
        std::size_t prefetched = SIZE_MAX; // the cache line last asked for
        // Four bytes a pixel, each next pixel overwriting the fourth: one
        // load and one store. Both buffers have a byte to spare at the end.
        auto bytes = [&](int row) -> const std::uint8_t* {
            const std::size_t at
                = static_cast<std::size_t>(FMap.PixelsReversed ? pixels - 1 - row : row) * 3;
            for (const TMove& move : FMoves)
                std::memcpy(move.To, move.From + at, 4);
            // Each column is a stream of its own, too many for the processor
            // to foresee: the bytes a few rows on are asked for in advance,
            // once per cache line.
            const std::size_t ahead
                = FMap.PixelsReversed ? at - std::min<std::size_t>(at, 192) : at + 192;
            if (ahead / 64 != prefetched) {
                prefetched = ahead / 64;
                for (const TMove& move : FMoves)
                    __builtin_prefetch(move.From + ahead);
            }
            return FRow.data();
        };
        for (int i = 0; i < FPlan.Height; ++i)
            ZoomRow(FPlan, FKernels, strip.Groups, FWork, i, bytes, FOutput.Row(i));
    }

    const TPlan& FPlan;
    const TKernels& FKernels;
    const TImageSpan FOutput;
    const TRowMap FMap;
    const std::size_t FLineBytes;
    TRowWork FWork;
    std::vector<std::uint8_t> FRow; // the upright row being gathered
    // Where each of the strip's columns is held, and where it lies in FRow.
    struct TMove {
        const std::uint8_t* From;
        std::uint8_t* To;
    };
    std::vector<TMove> FMoves;
    std::vector<TStrip> FStrips;
    std::size_t FNext = 0; // the next strip to resample
    std::vector<int> FRank; // [upright column] among the sampled ones; -1 unsampled
    int FCapacity = 1; // columns held
    std::vector<std::uint8_t, TZeroedAllocator<std::uint8_t>> FHeld; // see TRowRing
};

} // namespace

std::unique_ptr<TFeed> MakeFeed(const TPlan& plan, const TKernels& kernels,
    const TImageSpan& output, const TRowMap& map, TOutputPart part)
{
    if (map.Transposes)
        return std::make_unique<TColumnFeed>(plan, kernels, output, map, part);
    return std::make_unique<TLineFeed>(plan, kernels, output, map, part);
}

} // namespace lumivane
