#pragma once

// The resampler's plan: everything that depends only on the sizes, computed
// once per picture, so that the kernels and the row path only look things up.
// Internal to the resampler (NaturalZoom, ZoomKernels, ZoomRows, ZoomStream).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivane {

// Offsets into the tables and rows are counted in std::ptrdiff_t, so these
// are too.
inline constexpr std::ptrdiff_t Lanes = 4; // output columns side by side
inline constexpr std::ptrdiff_t Taps = 4;
inline constexpr std::ptrdiff_t Channels = 3;
// products per group and source row
inline constexpr std::ptrdiff_t GroupSize = Taps * Channels * Lanes;
inline constexpr std::ptrdiff_t LaneBytes = 16; // bytes loaded per lane
inline constexpr int MinVectorWidth = 6; // the vector code loads 16 bytes from a row
// The tables and products take about 500 bytes per output column (the
// products of four source rows alone 384), so an absurdly wide target is
// refused like an absurdly large one rather than exhausting memory.
inline constexpr int MaxZoomWidth = 1 << 20;

// What a source row is needed for: unused; its products, shared by several
// output rows; the row taps of one output row, applied as the row passes; or
// a copy of its bytes, for an output row whose taps cannot be applied in
// order as the rows pass (at the bottom edge its last tap reads an earlier
// row again).
enum TRowUse : std::uint8_t { KUnused, KProducts, KTaps, KBytes };

// Per group of four output columns and column tap: where the sample lies in a
// source row and WX; per output row and row tap: the sample row and WY.
struct TPlan {
    int SourceWidth = 0;
    int SourceHeight = 0;
    int Width = 0;
    int Height = 0;
    int Groups = 0;
    // The rows come mirrored (upright column x is column SourceWidth - 1 - x
    // of a row as delivered), so the column tables read them mirrored.
    bool Mirrored = false;
    std::vector<std::int32_t> ColumnOffset; // [group][tap][lane] byte offset of the sample
    std::vector<double> ColumnWeight; // [group][tap][lane] WX; 0 past the last column
    // A lane's 12 sample bytes lie within 16 bytes of a source row (4 columns
    // at most): where those 16 start, and the byte shuffle that puts the
    // samples in tap, channel order.
    std::vector<std::int32_t> LaneStart; // [group][lane]
    std::vector<std::uint8_t> LaneShuffle; // [group][lane][16]
    // [group] every lane's shuffle leaves its 12 bytes where they are
    std::vector<std::uint8_t> InOrder;
    // [output column] its lowest and highest sample column (upright)
    std::vector<std::int32_t> FirstColumn;
    std::vector<std::int32_t> LastColumn;
    std::vector<std::int32_t> RowSample; // [output row][tap]
    std::vector<double> RowWeight; // [output row][tap] WY
    std::vector<int> FirstSample; // [output row] its lowest sample row
    std::vector<int> LastSample; // [output row] its highest sample row
    std::vector<std::uint8_t> Direct; // [output row] shares no source row with another
    std::vector<std::uint8_t> Use; // [source row] a TRowUse
    bool AnyDirect = false;
    bool AnyShared = false;

    const std::int32_t* Samples(int i) const
    {
        return &RowSample[static_cast<std::size_t>(i) * Taps];
    }
    const double* Weights(int i) const { return &RowWeight[static_cast<std::size_t>(i) * Taps]; }
};

// A run of groups of output columns, [First, Last): a whole output row, or
// the part of it one thread or one feed computes.
struct TGroups {
    int First = 0;
    int Last = 0;
    int Count() const { return Last - First; }
};

// The plan for resampling sourceWidth x sourceHeight to width x height, after
// the checks of CheckZoomSizes; `mirrored` for rows delivered mirrored.
TPlan MakePlan(int sourceWidth, int sourceHeight, int width, int height, bool mirrored = false);

// For source columns that arrive as lines (a picture stored on its side):
// the column tables of the plan with its sides swapped, so that its "columns"
// are plan's output rows, with exactly plan's row taps and WY (both sides are
// planned by one formula), read from lines whose pixels come mirrored where
// `mirrored`. Only the column tables are made.
TPlan LinePlan(const TPlan& plan, bool mirrored);

} // namespace lumivane
