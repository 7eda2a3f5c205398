#pragma once

#include "Image.h"
#include "RowSink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lumivane {

struct TPlan;
struct TKernels;

// ZoomGraphic fed row by row by a decoder: the same bytes, while keeping only
// the source rows the next output rows need. When the decoder announces the
// source size, targetFor chooses the target size and, once that size has
// passed the checks ZoomGraphic makes, outputFor gives the caller's view of
// exactly that size to write into (a bitmap made for it there and then); a
// view of another size is refused with EError.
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

    // Begin for stored rows that show the picture upright once turned by
    // `orientation` (TUprightZoom): targetFor is given the upright size, and
    // the result is ZoomGraphic of the upright picture. Turned pictures
    // stream as upright ones do, keeping only the stored rows the next output
    // rows (or, where rows become columns, the next output columns) read.
    void Begin(int width, int height, TOrientation orientation);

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

// The resampler split among several decoders of one stored picture, turned
// upright by `orientation`, each decoder on a thread of its own: a band
// reads the stored rows from FirstSourceRow to LastSourceRow, so its decoder
// may skip the rows above and stop below. Where stored rows stay rows a band
// writes a run of output rows; where they become columns (the orientations
// that swap the sides), a run of output columns. Together the bands write
// exactly what ZoomGraphic writes for the upright picture. The target is
// checked on construction, as TZoomStream checks it on Begin; the output is
// asked for when the bands are made.
struct TOutputPart;
class TZoomBand;

class TZoomBands {
public:
    TZoomBands(int storedWidth, int storedHeight, TOrientation orientation, TSize target,
        TZoomStream::TOutputFor outputFor);
    ~TZoomBands();
    TZoomBands(const TZoomBands&) = delete;
    TZoomBands& operator=(const TZoomBands&) = delete;

    // The bands for decoders starting at stored rows starts[k] (starts[0] = 0,
    // the last = the stored height, as BandStarts gives them), in that order;
    // a decoder's rows that no output pixel maps into leave it out. The first
    // call asks for the output. The bands outlive none of this object.
    std::vector<TZoomBand> Bands(const std::vector<int>& starts);

    // How many bands Bands would make, without asking for the output.
    std::size_t Count(const std::vector<int>& starts) const;

    struct TShared;

private:
    std::vector<TOutputPart> Parts(const std::vector<int>& starts) const;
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
