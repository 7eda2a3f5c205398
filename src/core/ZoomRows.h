#pragma once

// The row path of the resampler: how source rows become output rows, for the
// whole picture at once (ZoomGraphic) and for rows passing one by one from a
// decoder (TZoomStream, TZoomBand). Internal to the resampler.

#include "Image.h"
#include "ZoomKernels.h"
#include "ZoomPlan.h"

#include <cstddef>
#include <cstdint>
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
    std::vector<T> FData;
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

// The decoder's side of a feed of output rows [first, last): which source
// rows it reads, and whether they come in order. Rows above its first source
// row and below its last are not its own and pass unread.
class TRowGate {
public:
    TRowGate(const TPlan& plan, int firstOutput, int lastOutput);

    int FirstRow() const { return FFirst; }
    int LastRow() const { return FLast; }

    // Whether row y is one this feed reads.
    bool Wants(int y) const
    {
        return y >= FFirst && y <= FLast && FPlan.Use[static_cast<std::size_t>(y)] != KUnused;
    }

    // Row y is next. Returns whether the feed reads it; throws if rows were
    // passed over that it reads, or if y comes out of order.
    bool Admit(int y);

    // Throws unless every row it reads has arrived.
    void Finish() const;

private:
    const TPlan& FPlan;
    int FFirst;
    int FLast;
    int FNext = 0; // the next row the decoder may deliver
};

// The resampling side of a feed of output rows [first, last), computed as
// the source rows they read pass by in order: each source row is used as
// those output rows need it (products, row taps, or a copy), then every
// output row it completes is written. The whole picture is one feed; a band
// of output rows fed by a decoder of its own is another.
class TRowFeed {
public:
    TRowFeed(const TPlan& plan, const TKernels& kernels, const TImageSpan& output, int firstOutput,
        int lastOutput);

    // Source row y, one that the feed's gate admitted.
    void Row(int y, const std::uint8_t* bgr);

private:
    const TPlan& FPlan;
    const TKernels& FKernels;
    const TImageSpan FOutput;
    const TGroups FGroups;
    const std::size_t FRowBytes;
    TRowWork FWork;
    TByteRing FBytes; // copies of the rows marked KBytes
    int FNextOutput; // the next output row to compute
    int FNextTap = 0; // its next row tap, where it is done tap by tap
    const int FLastOutput;
};

} // namespace lumivane
