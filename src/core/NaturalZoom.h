#pragma once

#include "Image.h"
#include "RowSink.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace lumivane {

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize&) const = default;
};

// Cubic convolution with a = -1, for a distance 0 <= t <= 2.
double Kernel(double t);

// One accumulated channel value to a byte: nearest, ties to even, clamped to 0..255.
std::uint8_t ClampByte(long double value);

// The picture resampled to exactly output.Width x output.Height into the
// caller's output, by cubic convolution over the 4 x 4 neighbourhood of each
// mapped point (top-left aligned grid, no pre-filter). Throws EZeroDivide for
// a 0 target side or an empty picture, EError for a target beyond
// CheckPictureSize or wider than 2^20 columns. threads = 0 uses every core
// the process may run on; the result never depends on it.
void ZoomGraphic(const TImageView& source, const TImageSpan& output, int threads = 0);

// Throws as ZoomGraphic does for these sizes, so a caller can refuse a
// target before allocating its output.
void CheckZoomSizes(int sourceWidth, int sourceHeight, int width, int height);

// The same into a new bitmap of width x height, refused (as above) before it
// is allocated.
TBitmap24 ZoomGraphic(const TImageView& source, int width, int height, int threads = 0);

// The AVX2 code is taken whenever the processor has it; turning it off makes
// ZoomGraphic and TZoomStream take the portable code, so tests and benchmarks
// can compare both. Returns the previous setting.
bool SetZoomAvx2Allowed(bool allowed);
bool ZoomUsesAvx2();

// ZoomGraphic fed row by row by a decoder: the same bytes, while keeping only
// the source rows the next output rows need. When the decoder announces the
// source size, targetFor chooses the target size and, once that size has
// passed the checks ZoomGraphic makes, outputFor gives the caller's view of
// exactly that size to write into (a bitmap made for it there and then).
class TZoomStream final : public TRowSink {
public:
    using TTargetFor = std::function<TSize(int sourceWidth, int sourceHeight)>;
    using TOutputFor = std::function<TImageSpan(TSize target)>;
    TZoomStream(TTargetFor targetFor, TOutputFor outputFor, int threads = 0);
    ~TZoomStream() override;
    TZoomStream(const TZoomStream&) = delete;
    TZoomStream& operator=(const TZoomStream&) = delete;

    void Begin(int width, int height) override;
    void Row(int y, const std::uint8_t* bgr) override;
    bool Wants(int y) const override;

    // Waits until every output row is written; throws if the decoder
    // delivered fewer rows than it announced. Rows are delivered in order; a
    // row for which Wants is false may be left out altogether or passed with
    // any bytes (they are not read).
    void Finish();

private:
    struct TState;
    TTargetFor FTargetFor;
    TOutputFor FOutputFor;
    int FThreads;
    std::unique_ptr<TState> FState;
};

// The resampler split by output rows among several decoders of one picture,
// each on a thread of its own: a band of output rows reads the source rows
// from FirstSourceRow to LastSourceRow, so its decoder may skip the rows
// above and stop below. Together the bands write exactly what ZoomGraphic
// writes. The target is checked and the output asked for on construction, as
// TZoomStream does on Begin.
class TZoomBand;

class TZoomBands {
public:
    TZoomBands(
        int sourceWidth, int sourceHeight, TSize target, const TZoomStream::TOutputFor& outputFor);
    ~TZoomBands();
    TZoomBands(const TZoomBands&) = delete;
    TZoomBands& operator=(const TZoomBands&) = delete;

    // Output rows [firstOutput, lastOutput); bands must not overlap, and the
    // bands outlive none of this object.
    TZoomBand Band(int firstOutput, int lastOutput) const;

    struct TShared;

private:
    std::unique_ptr<TShared> FShared;
};

// One band's sink: Begin only checks that the decoder's picture is the one
// planned; rows outside the band's source rows pass unread.
class TZoomBand final : public TRowSink {
public:
    TZoomBand(TZoomBand&&) noexcept;
    ~TZoomBand() override;

    int FirstSourceRow() const;
    int LastSourceRow() const;

    void Begin(int width, int height) override;
    void Row(int y, const std::uint8_t* bgr) override;
    bool Wants(int y) const override;

    // Throws if the decoder delivered fewer of the band's rows than it reads.
    void Finish();

private:
    friend class TZoomBands;
    struct TState;
    explicit TZoomBand(std::unique_ptr<TState> state);
    std::unique_ptr<TState> FState;
};

} // namespace lumivane
