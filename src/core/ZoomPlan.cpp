#include "ZoomPlan.h"

#include "NaturalZoom.h"

#include <algorithm>
#include <cmath>

namespace lumivane {

namespace {

// Per output column: its four sample columns and WX, and where its lane finds
// the sample bytes in a source row.
void PlanColumns(TPlan& plan)
{
    const int sourceWidth = plan.SourceWidth;
    const int width = plan.Width;
    const double rx = static_cast<double>(sourceWidth) / width;
    const std::size_t columnEntries = static_cast<std::size_t>(plan.Groups) * Taps * Lanes;
    plan.ColumnOffset.assign(columnEntries, 0);
    plan.ColumnWeight.assign(columnEntries, 0.0);
    plan.LaneStart.assign(static_cast<std::size_t>(plan.Groups) * Lanes, 0);
    // Lanes past the last column read zeros (0x80 makes a shuffle give 0).
    plan.LaneShuffle.assign(static_cast<std::size_t>(plan.Groups) * Lanes * 16, 0x80);
    plan.FirstColumn.resize(width);
    plan.LastColumn.resize(width);
    for (int j = 0; j < width; ++j) {
        const double cx = j * rx;
        // J x RX stays below SW for every size up to the largest picture;
        // the min only makes it plain that no tap reads past the row.
        const int x0 = std::min(static_cast<int>(cx), sourceWidth - 1);
        int first = x0;
        int last = x0;
        int stored[Taps]; // where each sample lies in the rows as delivered
        for (int t = 0; t < Taps; ++t) {
            const int l = x0 - 1 + t;
            const int sx = (0 <= l && l <= sourceWidth - 1) ? l : x0;
            const std::size_t at
                = (static_cast<std::size_t>(j / Lanes) * Taps + t) * Lanes + j % Lanes;
            stored[t] = plan.Mirrored ? sourceWidth - 1 - sx : sx;
            plan.ColumnOffset[at] = 3 * stored[t];
            plan.ColumnWeight[at] = Kernel(std::fabs(cx - l));
            first = std::min(first, sx);
            last = std::max(last, sx);
        }
        plan.FirstColumn[j] = first;
        plan.LastColumn[j] = last;
        // The 16 bytes start at the lane's lowest sample (the samples lie
        // within four columns), moved left where they would pass the row end.
        const int lowest = *std::min_element(stored, stored + Taps);
        const std::int32_t start = std::max(0, std::min(3 * lowest, 3 * sourceWidth - 16));
        plan.LaneStart[j] = start;
        for (int t = 0; t < Taps; ++t)
            for (int c = 0; c < Channels; ++c)
                plan.LaneShuffle[LaneBytes * j + Channels * t + c]
                    = static_cast<std::uint8_t>(3 * stored[t] + c - start);
    }

    plan.InOrder.resize(plan.Groups);
    for (int g = 0; g < plan.Groups; ++g) {
        bool inOrder = true;
        for (int i = 0; i < 16 * Lanes; ++i)
            inOrder = inOrder && (i % 16 >= 12 || plan.LaneShuffle[16 * Lanes * g + i] == i % 16);
        plan.InOrder[g] = inOrder;
    }
}

// Per output row: its four sample rows and WY, and the range they lie in.
void PlanRowTaps(TPlan& plan)
{
    const int sourceHeight = plan.SourceHeight;
    const int height = plan.Height;
    const double ry = static_cast<double>(sourceHeight) / height;
    plan.RowSample.resize(static_cast<std::size_t>(height) * Taps);
    plan.RowWeight.resize(static_cast<std::size_t>(height) * Taps);
    plan.FirstSample.resize(height);
    plan.LastSample.resize(height);
    for (int i = 0; i < height; ++i) {
        const double cy = i * ry;
        const int y0 = std::min(static_cast<int>(cy), sourceHeight - 1);
        int first = y0;
        int last = y0;
        for (int t = 0; t < Taps; ++t) {
            const int k = y0 - 1 + t;
            const int sy = (0 <= k && k <= sourceHeight - 1) ? k : y0;
            plan.RowSample[static_cast<std::size_t>(i) * Taps + t] = sy;
            plan.RowWeight[static_cast<std::size_t>(i) * Taps + t] = Kernel(std::fabs(cy - k));
            first = std::min(first, sy);
            last = std::max(last, sy);
        }
        plan.FirstSample[i] = first;
        plan.LastSample[i] = last;
    }
}

// Which output rows share no source row with another (Direct), and what each
// source row is needed for. An output row reads every source row from its
// first sample to its last, and these ranges only move down, so a row shares
// none with another output row exactly when it shares none with its
// neighbours.
void ClassifyRows(TPlan& plan)
{
    const int height = plan.Height;
    plan.Direct.resize(height);
    plan.Use.assign(plan.SourceHeight, KUnused);
    for (int i = 0; i < height; ++i) {
        plan.Direct[i] = (i == 0 || plan.LastSample[i - 1] < plan.FirstSample[i])
            && (i == height - 1 || plan.LastSample[i] < plan.FirstSample[i + 1]);
        const std::int32_t* samples = plan.Samples(i);
        const bool ordered = std::is_sorted(samples, samples + Taps);
        for (int y = plan.FirstSample[i]; y <= plan.LastSample[i]; ++y)
            plan.Use[y] = !plan.Direct[i] ? KProducts : ordered ? KTaps : KBytes;
        if (plan.Direct[i])
            plan.AnyDirect = true;
        else
            plan.AnyShared = true;
    }
}

} // namespace

TPlan MakePlan(int sourceWidth, int sourceHeight, int width, int height, bool mirrored)
{
    CheckZoomSizes(sourceWidth, sourceHeight, width, height);
    TPlan plan;
    plan.Mirrored = mirrored;
    plan.SourceWidth = sourceWidth;
    plan.SourceHeight = sourceHeight;
    plan.Width = width;
    plan.Height = height;
    plan.Groups = static_cast<int>((width + Lanes - 1) / Lanes);
    PlanColumns(plan);
    PlanRowTaps(plan);
    ClassifyRows(plan);
    return plan;
}

TPlan LinePlan(const TPlan& plan, bool mirrored)
{
    TPlan lines;
    lines.Mirrored = mirrored;
    lines.SourceWidth = plan.SourceHeight;
    lines.SourceHeight = plan.SourceWidth;
    lines.Width = plan.Height;
    lines.Height = plan.Width;
    lines.Groups = static_cast<int>((lines.Width + Lanes - 1) / Lanes);
    PlanColumns(lines);
    return lines;
}

} // namespace lumivane
