#pragma once

#include "ByteReader.h"
#include "NaturalZoom.h"

#include <functional>
#include <memory>

namespace lumivane {

// A new reader of the same file, from its first byte.
using TReaderFor = std::function<std::unique_ptr<TByteReader>()>;

// Decodes a JPEG straight into the resampler, as DecodeJpeg into a
// TUprightZoom does (turned upright by its Exif orientation), with up to `decoders` libjpeg
// decoders at once, each reading the file through a reader of its own. The output rows are split
// into bands, in stored rows; each band's decoder starts above the first
// source row its output rows read and stops below the last. Where the file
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
void DecodeJpegZoomed(const TReaderFor& readerFor, const TZoomStream::TTargetFor& targetFor,
    const TZoomStream::TOutputFor& outputFor, int decoders, int threads = 0);

// Where the bands' source rows begin: band k of `bands` over `height` rows
// starts at Result[k] (Result[0] = 0, Result[bands] = height), so that with
// skipping costing `skipShare` of a decoded row every decoder has the same
// work and all finish together: later bands skip more, so they decode fewer.
std::vector<int> BandStarts(int height, int bands, double skipShare);

} // namespace lumivane
