#pragma once

#include "ByteReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane {

// One Huffman table of a JPEG file, as its DHT segment gives it, with what
// decoding and coding need: a lookahead table for codes of up to
// HuffLookahead bits, the code limits of longer ones, and every symbol's code.
constexpr int HuffLookahead = 10;
// AC symbols are also looked up several at a time, as many as lie whole
// (codes and extra bits) within this many bits.
constexpr int MultiLookahead = 12;

struct THuffTable {
    bool Defined = false;
    // Lookahead: (bits dropped << 8) | symbol, or 0 for a longer code. In an AC
    // table the bits dropped include the coefficient's extra bits.
    std::array<std::uint16_t, 1 << HuffLookahead> Fast {};
    std::array<std::int32_t, 18> MaxCode {}; // largest code of each length, -1: none
    std::array<std::int32_t, 18> ValueOffset {};
    std::array<std::uint8_t, 256> Values {};
    std::array<std::uint16_t, 256> Code {}; // by symbol
    std::array<std::uint8_t, 256> Length {}; // by symbol, 0: no code
    // AC tables: the symbols lying whole at the start of these bits; see
    // TMultiEntry. DC tables: the code at their start with its extra bits,
    // where they lie whole in these bits and the difference fits the entry.
    std::array<std::uint32_t, 1 << MultiLookahead> Multi {};
};

// An entry of THuffTable::Multi: the bits the symbols take (with their extra
// bits, 12 at most), how far they move the coefficient index in all (64 more
// when the last ends the block, so that an index of 64 or more says the block
// is done), how far before the last one (which must start below 64 for all
// of them to belong to the block), their number, and a DC code's difference.
// An entry of no symbols (NoMultiEntry) has Before past any block.
struct TMultiEntry {
    static constexpr int Bits(std::uint32_t e) { return static_cast<int>(e & 0xF); }
    static constexpr int Advance(std::uint32_t e) { return static_cast<int>((e >> 4) & 0x7F); }
    static constexpr int Before(std::uint32_t e) { return static_cast<int>((e >> 11) & 0x7F); }
    static constexpr std::uint32_t Count(std::uint32_t e) { return (e >> 18) & 0xF; }
    static constexpr int Difference(std::uint32_t e) { return static_cast<std::int32_t>(e) >> 22; }
    // The largest DC difference an entry holds.
    static constexpr int MaxDifference = 511;
    static constexpr std::uint32_t Make(
        int bits, int advance, int before, int count, int difference = 0)
    {
        return static_cast<std::uint32_t>(bits) | static_cast<std::uint32_t>(advance) << 4
            | static_cast<std::uint32_t>(before) << 11 | static_cast<std::uint32_t>(count) << 18
            | static_cast<std::uint32_t>(difference) << 22;
    }
};
constexpr std::uint32_t NoMultiEntry = TMultiEntry::Make(0, 0, 0x7F, 0);

// What a baseline (sequential, Huffman-coded, 8-bit) single-scan JPEG's
// headers say about its entropy-coded data.
struct TJpegLayout {
    int Width = 0, Height = 0;
    int McusPerRow = 0, McuRows = 0;
    int McuHeight = 0; // in picture rows
    int Components = 0; // in the scan, in its order
    struct TBlock {
        int Component; // index in scan order
        int DcTable, AcTable;
        bool FirstOfComponent; // the first block of its component in the MCU
    };
    std::vector<TBlock> Blocks; // one MCU, in coding order
    std::array<THuffTable, 4> Dc, Ac;
    std::vector<std::uint8_t> Header; // the file up to the entropy-coded data
    std::size_t FrameHeightAt = 0; // offset in Header of the frame's height
    std::uint64_t EntropyStart = 0; // = Header.size()

    long long McuCount() const { return static_cast<long long>(McusPerRow) * McuRows; }
};

// Reads the headers up to the first scan's data. Nothing when the file is not
// of that kind, or has restart intervals, or its headers are not what libjpeg
// would take: such files keep the decoders that read from the top.
std::optional<TJpegLayout> ReadJpegLayout(TByteReader& input);

// Where an MCU starts in the file: the byte and the bit within it (0: the
// most significant), and each component's DC predictor at that point.
struct TMcuStart {
    std::uint64_t Byte = 0;
    int Bit = 0;
    std::array<std::int16_t, 4> Predictors {};
    bool operator==(const TMcuStart&) const = default;
};

// How far a piece of the scan decoded from a wrong start before it fell into
// step with the true decoding.
struct TSyncDistance {
    std::uint64_t Bits = 0;
    long long Symbols = 0;
    bool operator==(const TSyncDistance&) const = default;
};

// The first MCU of every MCU row, found by a parallel scan of the entropy
// data (every row has one).
struct TEntropyScan {
    std::vector<std::optional<TMcuStart>> Rows;
    // Whether the scan went on to the data's end and found every MCU there;
    // a scan of only the data's first bytes leaves the rows past them unknown.
    bool ToTheEnd = true;
    std::vector<TSyncDistance> Distances; // one per piece that synchronised
    // Two scans that found the same (the scan's ways of running are set
    // against each other by this).
    bool operator==(const TEntropyScan&) const = default;
};

// A new reader of the same file, from its first byte.
using TScanReaderFor = std::function<std::unique_ptr<TByteReader>()>;

// Scans the entropy data of layout's file (fileSize bytes, read again through
// readers from readerFor) in `pieces` pieces at once. Each piece decodes from
// its first byte as if a block started there, storing only where each MCU
// starts and its DC sums; it goes on past its end until it meets an MCU start
// of the next piece's decoding, from which that piece's record is the true
// one. Nothing when the data is not a clean scan (a code that does not exist,
// a marker before the last MCU, data that ends before it), or when a piece
// does not meet the next one's decoding within a bound, which leaves the rest
// unknown. With dataBytes, only that much of the data is scanned (the last
// piece stops where it ends), and the rows after it are unknown. What a
// reader throws passes through.
std::optional<TEntropyScan> ScanEntropy(const TJpegLayout& layout, const TScanReaderFor& readerFor,
    std::uint64_t fileSize, int pieces,
    std::uint64_t dataBytes = std::numeric_limits<std::uint64_t>::max());

// ScanEntropy of the whole data in `pieces` pieces (of at least 1 KB), which
// `threads` threads take, each decoding `lanes` of them (1 or 2) side by
// side while it has that many. ScanEntropy chooses the counts (two lanes a
// thread); with them given, tests and the fuzzer set pieces decoded side by
// side against pieces decoded one at a time.
std::optional<TEntropyScan> ScanEntropyInPieces(const TJpegLayout& layout,
    const TScanReaderFor& readerFor, std::uint64_t fileSize, int threads, int pieces, int lanes);

// Whether the data from start (the first MCU of MCU row `row`) holds every
// MCU of the picture after it, each a clean code, before it ends.
bool HoldsEveryMcuFrom(
    const TJpegLayout& layout, TByteReader& reader, int row, const TMcuStart& start);

} // namespace lumivane
