#pragma once

#include "ByteReader.h"
#include "NaturalZoom.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace lumivane {

// Decodes a JPEG straight into the resampler, as DecodeJpeg into a
// TUprightZoom does (turned upright by its Exif orientation), with up to `decoders` libjpeg
// decoders at once, each reading the file through a reader of its own. The output is split
// into bands of stored rows, whatever the orientation (a run of output rows, or
// of output columns for a picture stored on its side); each band's decoder
// starts above the first stored row its output reads and stops below the last. Where the file
// has restart markers, a band's decoder starts at the last restart interval
// that begins an MCU row at least one MCU row above that row (JpegBandStart:
// the file's headers with the height cut, then the data from that interval
// on), and skips the few rows left; otherwise, or when the markers above that
// interval are not in order, it skips from the top (jpeg_skip_scanlines
// entropy-decodes the rows above, and the rows it then delivers are exactly
// those of a full decode). Where neither holds (several scans, the grayscale
// quantiser), or with one decoder, a single decoder streams into a
// TUprightZoom that resamples on `threads` threads. Either way the bytes
// written are the same; a failure is the one a single decoder raises, thrown
// once, after every decoder has stopped.
// How the bands of a file start, which decides what another decoder costs:
// skipping from the top (entropy-decoding the rows above), at restart
// intervals (next to nothing), or where the entropy scan found their rows
// (the scan's own decoding of the data).
enum class TBandKind : std::uint8_t { Skipping, Restart, Scanned };

// How many decoders bands of a kind get and, for skipping bands, the most CPU
// (as a share of one decoder's) that their skipping may add: without a bound
// they are balanced to finish together; with one, the later bands start
// higher, so that they skip less, even in the photos whose rows cost most to
// skip (MostSkipShare).
struct TBandDecoders {
    TBandDecoders(int count) // NOLINT(google-explicit-constructor): a count alone has no bound
        : Count(count)
    {
    }
    TBandDecoders(int count, double skipBudget)
        : Count(count)
        , SkipBudget(skipBudget)
    {
    }
    int Count;
    double SkipBudget = std::numeric_limits<double>::infinity();
    // Bands started at restart intervals: how many slices the picture is cut
    // into for the decoders to share (TSliceClaims); 0 chooses by its height.
    int Slices = 0;
};

// `decoders` says how many decoders for bands of that kind; it is asked once
// the header is read, for Scanned first where the scan may start the bands,
// and again for Skipping where it then cannot.
using TDecodersFor = std::function<TBandDecoders(TBandKind kind)>;
void DecodeJpegZoomed(const TReaderFor& readerFor, const TZoomStream::TTargetFor& targetFor,
    const TZoomStream::TOutputFor& outputFor, const TDecodersFor& decoders, int threads = 0);

// Who waits for a picture: a person who gave a command (the fastest way), or
// nobody, on a slideshow's tick (the least CPU that keeps it quick).
enum class TDecodeMode : std::uint8_t { Fastest, Thrifty };

// The decoders a picture gets with `cores` cores (at most 8): every core where
// restart intervals start its bands, since each costs only its share of the
// picture; otherwise each skipping decoder repeats the entropy decoding above
// its band, so Fastest takes another only while it still cuts the time by
// MinDecoderGain of one decoder's, and Thrifty only while the CPU of all stays
// within ThriftyCpu times one decoder's. Scanned bands take every core for a
// command and none on a tick (1: skip instead), since the scan's decoding of
// the data costs more than ThriftyCpu allows (the README gives the figures),
// and none on two cores, where skipping is faster. Thrifty's skipping bands
// are bounded to add at most ThriftyCpu - 1 of one decoder's CPU.
TBandDecoders BandDecoders(TDecodeMode mode, TBandKind kind, int cores);
constexpr double MinDecoderGain = 0.04;
constexpr double ThriftyCpu = 1.3;

// The most a skipped row costs, as a share of a decoded one, in the photos
// measured: their entropy decoding is up to 0.7 of their decode.
constexpr double MostSkipShare = 0.7;

// Where the bands' source rows begin: band k of `bands` over `height` rows
// starts at Result[k] (Result[0] = 0, Result[bands] = height), so that with
// skipping costing `skipShare` of a decoded row every decoder has the same
// work and all finish together: later bands skip more, so they decode fewer.
std::vector<int> BandStarts(int height, int bands, double skipShare);

// The same starts moved up in proportion, where needed, so that the rows all
// bands skip cost at most `skipBudget` of one decoder's CPU (height rows) at
// MostSkipShare.
std::vector<int> WithinSkipBudget(std::vector<int> starts, double skipBudget);

} // namespace lumivane
