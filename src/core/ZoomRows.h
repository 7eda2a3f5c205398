#pragma once

// The row path of the resampler: how source rows become output rows, for the
// whole picture at once (ZoomGraphic) and for rows passing one by one from a
// decoder (TZoomStream, TZoomBand). Internal to the resampler.

#include "Image.h"
#include "RowSink.h"
#include "ZoomKernels.h"
#include "ZoomPlan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumivane {

inline constexpr const char* KRowsMissing = "画像のデータが足りません";
inline constexpr const char* KOutOfOrder = "画像の読み込み手順が正しくありません";

// The products (or bytes) of the source rows the current output row reads.
// Its samples lie within four consecutive rows, so slot row % 4 never holds
// two of them.
template <class T> class TRowRing {
public:
    explicit TRowRing(std::size_t slotSize)
        : FSlotSize(slotSize)
        , FData(4 * FSlotSize)
    {
    }
    T* Slot(int row) { return FData.data() + static_cast<std::size_t>(row & 3) * FSlotSize; }
    bool Holds(int row) const { return FStored[row & 3] == row; }
    void MarkStored(int row) { FStored[row & 3] = row; }

private:
    std::size_t FSlotSize;
    // Fresh zero pages, first written by the thread that uses them (a band's
    // decoder) rather than cleared by the one that made them.
    std::vector<T, TZeroedAllocator<T>> FData;
    int FStored[4] = { -1, -1, -1, -1 };
};

using TProductRing = TRowRing<double>;
using TByteRing = TRowRing<std::uint8_t>;

// What one thread needs besides the plan: the products of the source rows
// the current output row reads, and room for partial sums.
struct TRowWork {
    explicit TRowWork(const TPlan& plan)
        : Products(plan.AnyShared ? static_cast<std::size_t>(plan.Groups) * GroupSize : 0)
        , Sums(plan.AnyDirect ? static_cast<std::size_t>(plan.Groups) * Channels * Lanes : 0)
    {
    }
    TProductRing Products;
    std::vector<double> Sums;
};

// Output row i, the columns of `groups`: from the source bytes when no other
// output row reads its source rows, otherwise from their products, computed
// where the ring does not hold them yet. bytes(y) gives source row y.
template <class TBytes>
void ZoomRow(const TPlan& plan, const TKernels& kernels, TGroups groups, TRowWork& work, int i,
    const TBytes& bytes, std::uint8_t* out)
{
    const std::int32_t* samples = plan.Samples(i);
    if (plan.Direct[i]) {
        for (int t = 0; t < Taps; ++t)
            kernels.DirectTap(
                plan, groups, bytes(samples[t]), t, plan.Weights(i), work.Sums.data(), out);
        return;
    }
    const double* rows[Taps];
    for (int t = 0; t < Taps; ++t) {
        if (!work.Products.Holds(samples[t])) {
            kernels.Products(plan, groups, bytes(samples[t]), work.Products.Slot(samples[t]));
            work.Products.MarkStored(samples[t]);
        }
        rows[t] = work.Products.Slot(samples[t]);
    }
    kernels.OutputRow(plan, groups, rows, plan.Weights(i), out);
}

// How the rows a decoder delivers (stored rows) lie in the upright picture
// the plan resamples. A stored row is an upright row, or, where the picture
// is transposed, an upright column ("line" for either); lines may come
// bottom-up (right to left), and the pixels of each may come mirrored.
struct TRowMap {
    int StoredWidth = 0;
    int StoredHeight = 0;
    bool Transposes = false;
    bool LinesReversed = false; // stored row y is line StoredHeight - 1 - y
    bool PixelsReversed = false; // stored pixel x is at StoredWidth - 1 - x in its line

    int Line(int y) const { return LinesReversed ? StoredHeight - 1 - y : y; }
    // The stored row that holds line n (the same mapping both ways).
    int StoredRow(int n) const { return Line(n); }
};

TRowMap RowMapFor(TOrientation orientation, int storedWidth, int storedHeight);

// The upright size the plan resamples from.
inline TSize UprightOf(const TRowMap& map)
{
    return map.Transposes ? TSize { map.StoredHeight, map.StoredWidth }
                          : TSize { map.StoredWidth, map.StoredHeight };
}

// A part of the output that one feed computes: output rows [First, Last)
// where stored rows stay rows, groups of output columns [First, Last) where
// they become columns.
struct TOutputPart {
    int First = 0;
    int Last = 0;
};

// The whole output of a plan, as one part.
TOutputPart WholeOutput(const TPlan& plan, const TRowMap& map);

// The decoder's side of a feed: which stored rows it reads, and whether they
// come in order. Rows above its first row and below its last are not its own
// and pass unread.
class TRowGate {
public:
    TRowGate(const TPlan& plan, const TRowMap& map, TOutputPart part);

    int FirstRow() const { return FFirst; }
    int LastRow() const { return FLast; }

    // Whether stored row y is one this feed reads.
    bool Wants(int y) const
    {
        return y >= FFirst && y <= FLast && FWanted[static_cast<std::size_t>(y)] != 0;
    }

    // Row y is next. Returns whether the feed reads it; throws if rows were
    // passed over that it reads, or if y comes out of order.
    bool Admit(int y);

    // Throws unless every row it reads has arrived.
    void Finish() const;

private:
    std::vector<std::uint8_t> FWanted; // [stored row]
    int FFirst = 0;
    int FLast = -1;
    int FNext = 0; // the next row the decoder may deliver
};

// The resampling side of a feed: takes the stored rows its gate admitted, in
// order, and writes its part of the output as they complete it.
class TFeed {
public:
    virtual ~TFeed() = default;
    virtual void Row(int y, const std::uint8_t* bgr) = 0;
};

// Where the map's lines are upright columns, the line plan its feeds read
// them through (LinePlan); otherwise none. Made once for all of a picture's
// feeds.
TPlan LinesFor(const TRowMap& map, const TPlan& plan);

// A feed for the plan's part of the output, on the output the caller owns;
// `lines` is LinesFor's.
std::unique_ptr<TFeed> MakeFeed(const TPlan& plan, const TKernels& kernels, const TPlan& lines,
    const TImageSpan& output, const TRowMap& map, TOutputPart part);

} // namespace lumivane
