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
// place, then the file from the marker that ends the data. libjpeg decodes it
// to exactly the rows the whole file has from that MCU row on (once the first
// MCU row, which lacks the context above, is left out), and it is made a chunk
// at a time as libjpeg reads it.
// Where ZRL codes before some ends of block in the first MCUs bring the rest
// onto whole bytes (Aligned), the rest is the file's bytes as they are, so
// the data's end and whatever damage lies there read as in the file;
// otherwise it is shifted bit by bit and stuffed again.
class TJpegScanStream final : public TByteReader {
public:
    // Nothing when the tables lack a code the first MCU needs (or that MCU
    // does not decode): the band is decoded from the top instead. With align
    // false the rest is always shifted (the tests set the two against each other).
    static std::unique_ptr<TJpegScanStream> Open(const TJpegLayout& layout,
        const TReaderFor& readerFor, int row, const TMcuStart& start, bool align = true);

    ~TJpegScanStream() override;
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    bool Aligned() const { return FAligned; }

private:
    TJpegScanStream(const TJpegLayout& layout, std::unique_ptr<TByteReader> file);
    bool ReadWindow(const TMcuStart& start);
    bool BeginAligned(int row, const TMcuStart& start);
    bool Begin(int row, const TMcuStart& start);
    void Produce();
    void Put(std::uint32_t bits, int size);
    void PadAndFlush();

    // The file from the byte before the start: the window read first, then the rest.
    class TResumed final : public TByteReader {
    public:
        TResumed(const std::vector<std::uint8_t>& window, TByteReader& rest)
            : FWindow(window)
            , FRest(rest)
        {
        }
        std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

    private:
        const std::vector<std::uint8_t>& FWindow;
        TByteReader& FRest;
        std::size_t FAt = 0;
    };

    std::unique_ptr<TByteReader> FFile;
    const TJpegLayout& FLayout;
    std::vector<std::uint8_t> FWindow; // the file from the byte before the start
    bool FWindowEnds = false; // the file ends within it
    std::unique_ptr<TResumed> FResumed;
    std::unique_ptr<TEntropyBits> FBits; // over FResumed
    std::uint64_t FFirst = 0; // the byte FBits counts from
    std::vector<std::uint8_t> FOut;
    std::size_t FOutAt = 0;
    std::uint64_t FAcc = 0;
    int FAccBits = 0;
    void ProduceRaw();
    std::vector<std::uint8_t> FRaw; // the file's bytes after those FBits took
    std::size_t FRawAt = 0;
    bool FRawEnd = false;
    bool FAligned = false;
    // Entropy: through FBits; Raw: the file's bytes shifted; Rest: the file
    // from the marker that ends the data.
    enum class TStage { Entropy, Raw, Rest, End } FStage = TStage::Entropy;
};

} // namespace lumivane
