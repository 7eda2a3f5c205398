#pragma once

#include "ByteReader.h"
#include "JpegEntropyScan.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lumivane {

class TEntropyBits;

// The file as a JPEG whose picture begins at MCU row `row`: the headers with
// the frame's height reduced by the rows above, then the entropy data from
// that row's first MCU, its first block of each component coded again against
// a DC predictor of 0 with the file's own tables and the rest shifted into
// place bit by bit and stuffed again, then the file from the marker that ends
// the data. libjpeg decodes it to exactly the rows the whole file has from
// that MCU row on (once the first MCU row, which lacks the context above, is
// left out), and it is made a chunk at a time as libjpeg reads it.
class TJpegScanStream final : public TByteReader {
public:
    // Nothing when the tables lack a code the first MCU needs (or that MCU
    // does not decode): the band is decoded from the top instead.
    static std::unique_ptr<TJpegScanStream> Open(const TJpegLayout& layout,
        std::unique_ptr<TByteReader> file, int row, const TMcuStart& start);

    ~TJpegScanStream() override;
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    TJpegScanStream(const TJpegLayout& layout, std::unique_ptr<TByteReader> file);
    bool Begin(int row, const TMcuStart& start);
    void Produce();
    void Put(std::uint32_t bits, int size);
    void PadAndFlush();

    std::unique_ptr<TByteReader> FFile;
    const TJpegLayout& FLayout;
    std::unique_ptr<TEntropyBits> FBits;
    std::uint64_t FFirst = 0; // the byte FBits counts from
    std::vector<std::uint8_t> FOut;
    std::size_t FOutAt = 0;
    std::uint64_t FAcc = 0;
    int FAccBits = 0;
    void ProduceRaw();
    std::vector<std::uint8_t> FRaw; // the file's bytes after those FBits took
    std::size_t FRawAt = 0;
    bool FRawEnd = false;
    // Entropy: through FBits; Raw: the file's bytes shifted; Rest: the file
    // from the marker that ends the data.
    enum class TStage { Entropy, Raw, Rest, End } FStage = TStage::Entropy;
};

} // namespace lumivane
