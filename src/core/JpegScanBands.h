#pragma once

#include "ByteReader.h"
#include "JpegEntropyScan.h"
#include "RowSink.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumivane {

// Band decoders that start where their rows start, found by scanning the
// entropy data (ScanEntropy), instead of entropy-decoding all rows above.
class TScanBands {
public:
    using TReaderFor = std::function<std::unique_ptr<TByteReader>()>;

    // Reads the headers and scans the data in `pieces` pieces at once, only
    // its first `share` (0 to 1) when that is less than all of it: the last
    // band needs no scan of its own rows. Nothing when the file is not one
    // the scan takes (see ReadJpegLayout and ScanEntropy), when the file's
    // size is not known, or when reading fails (the decoders reading from the
    // top then meet what the scan met).
    static std::optional<TScanBands> Make(
        const TReaderFor& readerFor, int pieces, double share = 1);

    // Whether a band whose first row is `first` has a start (the scan
    // reached the MCU row above it).
    bool Starts(int first) const;

    // Delivers rows first..last of the picture to sink (numbered as in the
    // file, Begin not called), decoding from the MCU row above first, and,
    // when last is the bottom row, finishes as a single decoder does. False,
    // with nothing delivered, when that row has no start (its piece never
    // fell into step, or the tables lack a code the start needs, or the
    // scan did not reach the rows it reads and the data there cannot be shown
    // to hold them): the band is then the caller's to decode from the top.
    bool Decode(const TReaderFor& readerFor, TRowSink& sink, int first, int last) const;

    const TEntropyScan& Scan() const { return FScan; }
    const TJpegLayout& Layout() const { return *FLayout; }

private:
    std::shared_ptr<const TJpegLayout> FLayout;
    TEntropyScan FScan;
};

} // namespace lumivane
