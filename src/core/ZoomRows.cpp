#include "ZoomRows.h"

#include "Error.h"

#include <algorithm>
#include <cstring>

namespace lumivane {

TRowGate::TRowGate(const TPlan& plan, int firstOutput, int lastOutput)
    : FPlan(plan)
    , FFirst(plan.FirstSample[firstOutput])
    , FLast(plan.LastSample[lastOutput - 1])
{
}

bool TRowGate::Admit(int y)
{
    if (y < FNext || y >= FPlan.SourceHeight)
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

TRowFeed::TRowFeed(const TPlan& plan, const TKernels& kernels, const TImageSpan& output,
    int firstOutput, int lastOutput)
    : FPlan(plan)
    , FKernels(kernels)
    , FOutput(output)
    , FGroups { 0, plan.Groups }
    , FRowBytes(static_cast<std::size_t>(plan.SourceWidth) * 3)
    , FWork(plan)
    , FBytes(std::find(plan.Use.begin(), plan.Use.end(), KBytes) != plan.Use.end() ? FRowBytes : 0)
    , FNextOutput(firstOutput)
    , FLastOutput(lastOutput)
{
}

void TRowFeed::Row(int y, const std::uint8_t* bgr)
{
    switch (FPlan.Use[static_cast<std::size_t>(y)]) {
    case KProducts:
        FKernels.Products(FPlan, FGroups, bgr, FWork.Products.Slot(y));
        FWork.Products.MarkStored(y);
        break;
    case KTaps: {
        // Only the next output row reads it: no earlier one reads a row
        // this low, no later one a row this high.
        const std::int32_t* samples = FPlan.Samples(FNextOutput);
        for (; FNextTap < Taps && samples[FNextTap] == y; ++FNextTap)
            FKernels.DirectTap(FPlan, FGroups, bgr, FNextTap, FPlan.Weights(FNextOutput),
                FWork.Sums.data(), FOutput.Row(FNextOutput));
        break;
    }
    default:
        std::memcpy(FBytes.Slot(y), bgr, FRowBytes);
    }
    auto bytes = [this](int row) -> const std::uint8_t* { return FBytes.Slot(row); };
    while (FNextOutput < FLastOutput && FPlan.LastSample[FNextOutput] <= y) {
        // Rows done tap by tap are written by their last tap.
        if (FPlan.Use[static_cast<std::size_t>(FPlan.LastSample[FNextOutput])] != KTaps)
            ZoomRow(FPlan, FKernels, FGroups, FWork, FNextOutput, bytes, FOutput.Row(FNextOutput));
        ++FNextOutput;
        FNextTap = 0;
    }
}

} // namespace lumivane
