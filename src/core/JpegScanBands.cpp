#include "JpegScanBands.h"

#include "Error.h"
#include "JpegBandStart.h"
#include "JpegDecoder.h"
#include "JpegScanStream.h"

namespace lumivane {

std::optional<TScanBands> TScanBands::Make(const TReaderFor& readerFor, int pieces)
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
        std::optional<TEntropyScan> scan = ScanEntropy(*bands.FLayout, readerFor, *size, pieces);
        if (!scan)
            return std::nullopt;
        bands.FScan = std::move(*scan);
        return bands;
    } catch (const EError&) {
        return std::nullopt;
    }
}

bool TScanBands::Decode(const TReaderFor& readerFor, TRowSink& sink, int first, int last) const
{
    const TJpegLayout& layout = *FLayout;
    // The MCU row above the first row's: upsampling reads a row above, and a
    // stream's first rows are made without it.
    const int row = first / layout.McuHeight - 1;
    if (row < 1 || row >= static_cast<int>(FScan.Rows.size()) || !FScan.Rows[row])
        return false;
    std::unique_ptr<TJpegScanStream> stream
        = TJpegScanStream::Open(layout, readerFor, row, *FScan.Rows[row]);
    if (!stream)
        return false;
    TJpegDecoder decoder(*stream);
    decoder.ReadHeader();
    const int shift = row * layout.McuHeight;
    TShiftedSink shifted(sink, shift);
    decoder.Decode(shifted, first - shift, last - shift);
    return true;
}

} // namespace lumivane
