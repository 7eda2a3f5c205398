#include "JpegScanBands.h"

#include "Error.h"
#include "JpegBandStart.h"
#include "JpegDecoder.h"
#include "JpegScanStream.h"

#include <algorithm>
#include <limits>

namespace lumivane {

std::optional<TScanBands> TScanBands::Make(const TReaderFor& readerFor, int pieces, double share)
{
    try {
        const std::unique_ptr<TByteReader> reader = readerFor();
        const std::optional<std::uint64_t> size = reader->Length();
        if (!size)
            return std::nullopt;
        std::optional<TJpegLayout> layout = ReadJpegLayout(*reader);
        if (!layout)
            return std::nullopt;
        TScanBands bands;
        bands.FLayout = std::make_shared<const TJpegLayout>(std::move(*layout));
        const std::uint64_t data = *size - std::min(*size, bands.FLayout->EntropyStart);
        const std::uint64_t bytes = share >= 1
            ? std::numeric_limits<std::uint64_t>::max()
            : static_cast<std::uint64_t>(static_cast<double>(data) * std::max(share, 0.0));
        std::optional<TEntropyScan> scan
            = ScanEntropy(*bands.FLayout, readerFor, *size, pieces, bytes);
        if (!scan)
            return std::nullopt;
        bands.FScan = std::move(*scan);
        return bands;
    } catch (const EError&) {
        return std::nullopt;
    }
}

bool TScanBands::Starts(int first) const
{
    // The MCU row above the first row's: upsampling reads a row above, and a
    // stream's first rows are made without it.
    const int row = first / FLayout->McuHeight - 1;
    return row >= 1 && row < static_cast<int>(FScan.Rows.size()) && FScan.Rows[row];
}

bool TScanBands::Decode(const TReaderFor& readerFor, TRowSink& sink, int first, int last) const
{
    const TJpegLayout& layout = *FLayout;
    if (!Starts(first))
        return false;
    const int row = first / layout.McuHeight - 1;
    std::unique_ptr<TJpegScanStream> stream
        = TJpegScanStream::Open(layout, readerFor, row, *FScan.Rows[row]);
    if (!stream)
        return false;
    // A stream whose rest is shifted differs from the file after the data's
    // end: the band may read only MCUs the data is known to hold. The scan
    // shows that for the rows above where it ended; beyond, the data is
    // decoded once through to its end to show it.
    const int lastRow = last / layout.McuHeight;
    if (!stream->Aligned() && !FScan.ToTheEnd
        && !(lastRow + 1 < static_cast<int>(FScan.Rows.size()) && FScan.Rows[lastRow + 1])) {
        const std::unique_ptr<TByteReader> reader = readerFor();
        if (!HoldsEveryMcuFrom(layout, *reader, row, *FScan.Rows[row]))
            return false;
    }
    TJpegDecoder decoder(*stream);
    decoder.ReadHeader();
    const int shift = row * layout.McuHeight;
    TShiftedSink shifted(sink, shift);
    decoder.Decode(shifted, first - shift, last - shift);
    return true;
}

} // namespace lumivane
