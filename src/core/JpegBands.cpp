#include "JpegBands.h"

#include "JpegBandStart.h"
#include "JpegDecoder.h"
#include "JpegScanBands.h"
#include "JpegSlices.h"
#include "Orientation.h"
#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <vector>

namespace lumivane {

namespace {

// The share of a decoded and resampled row's time that skipping it costs (its
// entropy decoding), as measured on the benchmark's pictures and photographs
// (the README's benchmark section gives the figures).
constexpr double SkipShare = 0.45;

// The fewest cores on which the entropy scan starts the bands.
constexpr int MinScanDecoders = 3;

// Thrown into a band's decoder once another band has failed, so that it
// stops at its next row instead of decoding a picture nobody will see.
struct TStopped { };

// A band's sink as its decoder sees it: rows go to the band until another
// band has failed.
class TStoppableBand final : public TRowSink {
public:
    TStoppableBand(TZoomBand& band, const std::atomic<bool>& stop)
        : FBand(band)
        , FStop(stop)
    {
    }
    void Begin(int width, int height) override { FBand.Begin(width, height); }
    void Row(int y, const std::uint8_t* bgr) override
    {
        if (FStop.load(std::memory_order_relaxed))
            throw TStopped {};
        FBand.Row(y, bgr);
    }
    bool Wants(int y) const override { return FBand.Wants(y); }

private:
    TZoomBand& FBand;
    const std::atomic<bool>& FStop;
};

// Delivers rows first..last to sink from a decoder of its own that reads the
// file from the start and skips the rows above first.
void DecodeFromTop(const TReaderFor& readerFor, TRowSink& sink, int first, int last)
{
    const std::unique_ptr<TByteReader> own = readerFor();
    TJpegDecoder decoder(*own);
    decoder.ReadHeader();
    sink.Begin(decoder.Width(), decoder.Height());
    decoder.Decode(sink, first, last);
}

// A decoder's run of slices: from its first slice on, and into each next one
// it can claim before it meets that one's rows (so no row the next reads is
// passed over, nor decoded by two decoders unless both read it); once the
// next is another's, the run ends with the last row of its own. Rows go to
// every slice of the run that reads them, until another band has failed.
class TSliceRun final : public TRowSink {
public:
    TSliceRun(std::vector<TZoomBand>& slices, TSliceClaims& claims, int decoder, int first,
        const std::atomic<bool>& stop)
        : FSlices(slices)
        , FClaims(claims)
        , FDecoder(decoder)
        , FFirst(first)
        , FFrom(first)
        , FLast(first)
        , FStop(stop)
    {
    }
    void Begin(int width, int height) override
    {
        FSlices[static_cast<std::size_t>(FFirst)].Begin(width, height);
    }
    void Row(int y, const std::uint8_t* bgr) override
    {
        if (FStop.load(std::memory_order_relaxed))
            throw TStopped {};
        Extend(y);
        FClaims.Reached(FDecoder, y);
        while (FFrom < FLast && y > Slice(FFrom).LastSourceRow())
            ++FFrom;
        for (int k = FFrom; k <= FLast; ++k)
            Slice(k).Row(y, bgr);
    }
    bool Wants(int y) const override
    {
        Extend(y);
        for (int k = FFrom; k <= FLast; ++k)
            if (Slice(k).Wants(y))
                return true;
        return false;
    }
    bool Ended(int y) const override
    {
        Extend(y);
        return FClosed && y > Slice(FLast).LastSourceRow();
    }
    // Throws unless every slice of the run has had its rows.
    void Finish()
    {
        for (int k = FFirst; k <= FLast; ++k)
            Slice(k).Finish();
    }

private:
    TZoomBand& Slice(int k) const { return FSlices[static_cast<std::size_t>(k)]; }
    void Extend(int y) const
    {
        while (!FClosed && FLast + 1 < static_cast<int>(FSlices.size())
            && y >= Slice(FLast + 1).FirstSourceRow()) {
            if (FClaims.Claim(FLast + 1, FDecoder))
                ++FLast;
            else
                FClosed = true;
        }
    }

    std::vector<TZoomBand>& FSlices;
    TSliceClaims& FClaims;
    const int FDecoder;
    const int FFirst;
    int FFrom; // the first slice that may still read a row
    mutable int FLast; // the run's last slice so far
    mutable bool FClosed = false; // the next slice is another's
    const std::atomic<bool>& FStop;
};

// Delivers rows first..last of a height-row picture to sink from a decoder
// that starts at the restart interval `start` names, where `index` found it,
// and true; false, with
// nothing delivered, when the file's headers or its restart markers above
// that interval are not as a plain file's (the band then skips from the top).
// Every interval after a restart marker the decoder has consumed is decoded
// the same however the decoder got there: libjpeg resets the DC predictors
// and the bit reader at each marker, and reaches a marker after the
// interval's MCUs whatever the data holds (damaged data only warns). So with
// the markers above in order, the file's decoder meets this interval at the
// same MCU and in the same state as a decoder that starts at it.
bool DecodeFromRestart(
    TRestartIndex& index, const TBandStart& start, int height, TRowSink& sink, int first, int last)
{
    if (start.Rows == 0)
        return false;
    const std::unique_ptr<TByteReader> reader
        = index.ReaderFrom(start.Interval, start.Rows, height);
    if (!reader)
        return false;
    TJpegDecoder decoder(*reader);
    decoder.ReadHeader();
    sink.Begin(decoder.Width(), height);
    TShiftedSink shifted(sink, start.Rows);
    decoder.Decode(shifted, first - start.Rows, last - start.Rows);
    return true;
}

// The slices of a picture whose restart intervals start its bands, as
// stored-row starts (the first 0, the last the height), and where each of
// `decoders` decoders starts (`initial`: slice numbers): every decoder has an
// equal share, one slice for its first half, then slices of CoarseSliceMcuRows
// MCU rows, and of FineSliceMcuRows for the last FineSlices: a decoder done
// early takes the far end of another's share, which is cut as finely as that
// needs (the shares end 2 to 8 ms apart on 2 and 4 cores of the shared
// machine; 2 MCU rows take about 1 ms), while the slices stay few (each has a
// resampler of its own, and the rows two slices read are resampled twice).
// With `count` > 0, count equal slices instead (the tests).
constexpr int CoarseSliceMcuRows = 8;
constexpr int FineSliceMcuRows = 2;
constexpr int FineSlices = 8;
std::vector<int> SliceStarts(
    int height, int decoders, int mcuHeight, int count, std::vector<int>& initial)
{
    initial.clear();
    if (count > 0) {
        count = std::max(count, decoders);
        for (int d = 0; d < decoders; ++d)
            initial.push_back(d * count / decoders);
        return BandStarts(height, count, 0);
    }
    const std::vector<int> shares = BandStarts(height, decoders, 0);
    std::vector<int> starts;
    for (int d = 0; d < decoders; ++d) {
        const int top = shares[static_cast<std::size_t>(d)];
        const int bottom = shares[static_cast<std::size_t>(d) + 1];
        const int half = top + (bottom - top) / 2;
        std::vector<int> cuts;
        int at = bottom;
        for (int k = 0; k < FineSlices && at - FineSliceMcuRows * mcuHeight > half; ++k)
            cuts.push_back(at -= FineSliceMcuRows * mcuHeight);
        while (at - CoarseSliceMcuRows * mcuHeight > half)
            cuts.push_back(at -= CoarseSliceMcuRows * mcuHeight);
        initial.push_back(static_cast<int>(starts.size()));
        starts.push_back(top);
        starts.insert(starts.end(), cuts.rbegin(), cuts.rend());
    }
    starts.push_back(height);
    return starts;
}
// The time of the scan for restart markers over a row's data, as a share of
// the row's decoding: 1.1 ms for the 2,000 rows of half the 24-megapixel
// picture, which one decoder decodes in 47 ms.
constexpr double ScanRowShare = 0.025;

// The picture decoded in slices shared among the decoders (TSliceClaims):
// decoder 0 starts at the top with `decoder`, which has read the header, and
// decoder k at slice k / count of the way down; every later start is at the
// restart interval above its slice, or, where the markers above it are not in
// order, from the top, after which no decoder starts again.
void DecodeRestartSlices(TJpegDecoder& decoder, const TReaderFor& readerFor,
    const TRestartLayout& layout, TZoomBands& zoom, int height, const TBandDecoders& choice)
{
    std::vector<int> initial;
    const std::vector<int> starts
        = SliceStarts(height, choice.Count, layout.McuHeight, choice.Slices, initial);
    std::vector<TZoomBand> slices = zoom.Bands(starts);
    // Slices without an output row are left out: a decoder starts at the
    // slice whose first row is nearest its share's, and shares that meet one
    // slice leave a decoder out.
    std::vector<int> ours;
    for (const int slice : initial) {
        const int top = starts[static_cast<std::size_t>(slice)];
        int nearest = 0;
        for (int k = 1; k < static_cast<int>(slices.size()); ++k)
            if (std::abs(slices[static_cast<std::size_t>(k)].FirstSourceRow() - top)
                < std::abs(slices[static_cast<std::size_t>(nearest)].FirstSourceRow() - top))
                nearest = k;
        if (ours.empty() || nearest > ours.back())
            ours.push_back(nearest);
    }
    initial = std::move(ours);
    const int count = static_cast<int>(initial.size());

    // A start at a slice decodes its context rows first and sets up in about
    // two MCU rows' time (0.7 to 1 ms from its start to its first row, in
    // timelines of the 24-megapixel picture), and below the last first start
    // it scans the data for its interval on from there; one from the top
    // skips every row above.
    const int scanned = slices[static_cast<std::size_t>(initial.back())].FirstSourceRow();
    std::vector<int> firsts;
    std::vector<int> leads;
    std::vector<long long> intervals;
    for (const TZoomBand& slice : slices) {
        const int first = slice.FirstSourceRow();
        const TBandStart start = BandStartFor(layout, first);
        firsts.push_back(first);
        if (start.Rows > 0) {
            intervals.push_back(start.Interval);
            leads.push_back(first - start.Rows + 2 * layout.McuHeight
                + static_cast<int>(std::max(0, first - scanned) * ScanRowShare));
        } else {
            leads.push_back(static_cast<int>(first * SkipShare) + 2 * layout.McuHeight);
        }
    }
    // The first starts scan for their intervals together.
    long long together = 0;
    for (int d = 1; d < count; ++d)
        together = std::max(together,
            BandStartFor(
                layout, firsts[static_cast<std::size_t>(initial[static_cast<std::size_t>(d)])])
                .Interval);
    std::sort(intervals.begin(), intervals.end());
    intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
    TRestartIndex index(readerFor, std::move(intervals), MinRestartPieceBytes, together);
    TSliceClaims claims(std::move(firsts), std::move(leads), height, count);
    for (int d = 0; d < count; ++d)
        claims.Claim(initial[static_cast<std::size_t>(d)], d);

    std::atomic<bool> stop { false };
    std::atomic<bool> again { true };
    RunInParallel(count, [&](int d) {
        try {
            int slice = initial[static_cast<std::size_t>(d)];
            for (bool first = true; slice >= 0; first = false) {
                TSliceRun run(slices, claims, d, slice, stop);
                const int row = slices[static_cast<std::size_t>(slice)].FirstSourceRow();
                claims.Started(d, row, TSliceClaims::TClock::now());
                // Whoever decodes the last slice decodes to the bottom and
                // finishes, as a single decoder does.
                if (d == 0 && first) {
                    decoder.Decode(run, row, height - 1);
                } else if (!DecodeFromRestart(
                               index, BandStartFor(layout, row), height, run, row, height - 1)) {
                    again.store(false, std::memory_order_relaxed);
                    DecodeFromTop(readerFor, run, row, height - 1);
                }
                claims.Stopped(d, TSliceClaims::TClock::now());
                run.Finish();
                slice = again.load(std::memory_order_relaxed)
                    ? claims.Steal(d, TSliceClaims::TClock::now())
                    : -1;
            }
        } catch (const TStopped&) {
        } catch (...) {
            // As for the bands below: the first decoder's failure is the
            // single decoder's.
            stop.store(true, std::memory_order_relaxed);
            throw;
        }
    });
}

} // namespace

std::vector<int> BandStarts(int height, int bands, double skipShare)
{
    // Band k decodes rows [s(k), s(k + 1)) after skipping s(k): its work is
    // skipShare * s(k) + s(k + 1) - s(k) = T for every k, so s(k + 1) =
    // T + (1 - skipShare) * s(k), and s(k) = T * (1 - (1 - skipShare)^k) /
    // skipShare with s(bands) = height.
    std::vector<int> starts(static_cast<std::size_t>(bands) + 1, height);
    starts[0] = 0;
    const double keep = 1 - skipShare;
    const double total = skipShare > 0 ? (1 - std::pow(keep, bands)) / skipShare : bands;
    for (int k = 1; k < bands; ++k) {
        const double share = skipShare > 0 ? (1 - std::pow(keep, k)) / skipShare : k;
        starts[k] = static_cast<int>(std::lround(height * share / total));
    }
    return starts;
}

std::vector<int> WithinSkipBudget(std::vector<int> starts, double skipBudget)
{
    const int height = starts.back();
    if (height <= 0)
        return starts;
    const long long skipped = std::accumulate(starts.begin() + 1, starts.end() - 1, 0LL);
    const double cost = MostSkipShare * static_cast<double>(skipped) / height;
    if (cost <= skipBudget)
        return starts;
    const double scale = skipBudget / cost;
    for (std::size_t k = 1; k + 1 < starts.size(); ++k)
        starts[k] = static_cast<int>(std::floor(starts[k] * scale));
    return starts;
}

namespace {

// Decoders at once for one picture, each with buffers of its own.
constexpr int MaxDecoders = 8;

// The time of n skipping decoders, as a share of one decoder's: the bands'
// work with BandStarts' balance, skipShare * H / (1 - (1 - skipShare)^n).
double SkippingTime(int n)
{
    return SkipShare / (1 - std::pow(1 - SkipShare, n));
}

// Whether restart intervals start bands close enough above every band's first
// row that the bands need no balance for skipped rows: an interval begins an
// MCU row at least every quarter of the picture. Even then a band skips half
// that on average, which 8 bands pay at most 7 / 8 * SkipShare of a quarter
// of the picture for; the intervals seen in camera files (every row, every
// few MCUs, every 7 rows) start a band within a few MCU rows of its first.
bool RestartsStartBands(const TRestartLayout& layout)
{
    const int period = layout.Interval / std::gcd(layout.Interval, layout.McusPerRow);
    return static_cast<long long>(period) * 4 <= layout.McuRows;
}

// How much of the data the scan reads for bands starting at starts: down to
// the last band's start, and a little more, as the rows' share of the data
// varies along the picture. The last band decodes from its start to the end.
double ScanShare(const std::vector<int>& starts, int height)
{
    return static_cast<double>(starts[starts.size() - 2]) / height + 0.01;
}

// Equal bands, where the scan reached the last one's start; otherwise the
// last starts higher, where it did, and the others share the rows above it.
std::vector<TZoomBand> ScannedBands(
    TZoomBands& zoom, const TScanBands& scan, int height, int decoders)
{
    std::vector<int> starts = BandStarts(height, decoders, 0);
    std::vector<TZoomBand> bands = zoom.Bands(starts);
    const int step = scan.Layout().McuHeight;
    const auto& rows = scan.Scan().Rows;
    int reached = static_cast<int>(rows.size()) - 1;
    while (reached > 0 && !rows[static_cast<std::size_t>(reached)])
        --reached;
    int last = std::min(starts[decoders - 1], (reached + 1) * step);
    while (bands.size() > 1 && !scan.Starts(bands.back().FirstSourceRow())
        && last - step > step * decoders) {
        last -= step;
        for (int k = 1; k < decoders; ++k)
            starts[k] = static_cast<int>(static_cast<long long>(last) * k / (decoders - 1));
        bands = zoom.Bands(starts);
    }
    return bands;
}

} // namespace

TBandDecoders BandDecoders(TDecodeMode mode, TBandKind kind, int cores)
{
    const int most = std::clamp(cores, 1, MaxDecoders);
    if (kind == TBandKind::Restart)
        return most;
    // On two cores, skipping is faster than scanning (scripts/bench: scanned
    // bands take 1.10 to 1.23 times the skipping ones' time there).
    if (kind == TBandKind::Scanned)
        return mode == TDecodeMode::Fastest && most >= MinScanDecoders ? most : 1;
    int n = 1;
    while (n < most) {
        const bool worth = mode == TDecodeMode::Fastest
            ? SkippingTime(n) - SkippingTime(n + 1) >= MinDecoderGain
            : (n + 1) * SkippingTime(n + 1) <= ThriftyCpu;
        if (!worth)
            break;
        ++n;
    }
    if (mode == TDecodeMode::Thrifty)
        return { n, ThriftyCpu - 1 };
    return n;
}

void DecodeJpegZoomed(const TReaderFor& readerFor, const TZoomStream::TTargetFor& targetFor,
    const TZoomStream::TOutputFor& outputFor, const TDecodersFor& decodersFor, int threads)
{
    const std::unique_ptr<TByteReader> input = readerFor();
    TJpegDecoder decoder(*input);
    decoder.ReadHeader();
    const int width = decoder.Width();
    const int height = decoder.Height();
    // A picture turned by its Exif orientation is split into bands as an
    // upright one is: the bands speak of stored rows whatever they become.
    const TOrientation orientation = decoder.Orientation();
    const std::optional<TRestartLayout> restarts
        = decoder.SkipsExactly() ? decoder.RestartLayout() : std::nullopt;
    const bool restartBands = restarts && RestartsStartBands(*restarts);
    const bool inBands = decoder.SkipsExactly();
    TBandDecoders choice = inBands && restarts
        ? decodersFor(restartBands ? TBandKind::Restart : TBandKind::Skipping)
        : 1;
    // The size is asked for once, whichever way the picture goes on.
    std::optional<TSize> asked;
    const TZoomStream::TTargetFor targetOnce = [&](int w, int h) {
        if (!asked)
            asked = targetFor(w, h);
        return *asked;
    };
    const TSize upright = UprightSize(orientation, width, height);
    // Without restart markers, a scan of the entropy data may start the bands
    // where their rows start (TScanBands), which is asked for as restart
    // intervals are; when it cannot, they skip. The scan is worth it only for
    // more than one band.
    std::optional<TScanBands> scan;
    if (inBands && !restarts) {
        choice = decodersFor(TBandKind::Scanned);
        if (choice.Count >= 2) {
            const TZoomBands probe(
                width, height, orientation, targetOnce(upright.Width, upright.Height), outputFor);
            const std::vector<int> starts = BandStarts(height, choice.Count, 0);
            if (probe.Count(starts) > 1)
                scan = TScanBands::Make(readerFor, choice.Count, ScanShare(starts, height));
        }
        if (!scan)
            choice = decodersFor(TBandKind::Skipping);
    }
    if (choice.Count < 2) {
        TUprightZoom stream(targetOnce, outputFor, threads);
        stream.Orient(orientation);
        stream.Begin(width, height);
        decoder.Decode(stream, 0, height - 1);
        stream.Finish();
        return;
    }

    // Where restart intervals or the scan start bands, skipping costs next to
    // nothing: the bands are cut equal.
    const TSize target = targetOnce(upright.Width, upright.Height);
    TZoomBands zoom(width, height, orientation, target, outputFor);
    if (restartBands) {
        DecodeRestartSlices(decoder, readerFor, *restarts, zoom, height, choice);
        return;
    }
    std::vector<TZoomBand> bands;
    if (scan)
        bands = ScannedBands(zoom, *scan, height, choice.Count);
    else
        bands = zoom.Bands(
            WithinSkipBudget(BandStarts(height, choice.Count, SkipShare), choice.SkipBudget));
    const int count = static_cast<int>(bands.size());

    // One pass over the data finds where every band's interval begins.
    std::vector<long long> intervals;
    for (int k = 1; restarts && k < count; ++k)
        if (const TBandStart start = BandStartFor(*restarts, bands[k].FirstSourceRow());
            start.Rows > 0)
            intervals.push_back(start.Interval);
    std::sort(intervals.begin(), intervals.end());
    intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
    TRestartIndex index(readerFor, std::move(intervals));

    std::atomic<bool> stop { false };
    RunInParallel(count, [&](int k) {
        try {
            TZoomBand& band = bands[k];
            TStoppableBand sink(band, stop);
            // The last band decodes to the bottom and finishes, as a single
            // decoder does, so what it would raise there is raised here.
            const int first = band.FirstSourceRow();
            const int last = k == count - 1 ? height - 1 : band.LastSourceRow();
            // A band below the first starts where its rows start when the
            // restart markers or the scan say where that is.
            const auto startedWhereItsRowsStart = [&] {
                if (restarts
                    && DecodeFromRestart(
                        index, BandStartFor(*restarts, first), height, sink, first, last))
                    return true;
                if (!scan)
                    return false;
                sink.Begin(width, height);
                return scan->Decode(readerFor, sink, first, last);
            };
            if (k == 0) {
                decoder.Decode(sink, first, last);
            } else if (!startedWhereItsRowsStart()) {
                DecodeFromTop(readerFor, sink, first, last);
            }
            band.Finish();
        } catch (const TStopped&) {
        } catch (...) {
            // Every band that fails meets the same first fault of the file,
            // so the first one's error, which is passed on, is the single
            // decoder's: the file is read from its start (a skipping band
            // entropy-decodes it, the bands started at restart intervals scan
            // it for the markers together), and inside the data libjpeg only warns, so
            // what fails is the reading, the header, or the end of the file,
            // which only the last band reaches.
            stop.store(true, std::memory_order_relaxed);
            throw;
        }
    });
}

} // namespace lumivane
