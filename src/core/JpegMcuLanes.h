#pragma once

#include "JpegEntropyBits.h"
#include "JpegEntropyScan.h"

#include <array>
#include <cstdint>

namespace lumivane {

// The decoding of the entropy scan: MCUs read for where they end and their DC
// differences only, from one or two places of the data at once. Each step
// takes one table entry (a DC code with its extra bits, or the AC symbols
// lying whole in the next bits) without a branch on what it found, so that
// two lanes, independent of each other, keep the processor busy while each
// waits for its own table load.
class TMcuSteps {
public:
    explicit TMcuSteps(const TJpegLayout& layout);

    struct alignas(32) TBlock {
        const std::uint32_t* Dc; // THuffTable::Multi of its tables
        const std::uint32_t* Ac;
        int Component;
        int Index; // in the MCU
    };
    // One MCU's blocks, then one whose DC entries end the MCU.
    std::array<TBlock, 11> Blocks {};
    std::array<const THuffTable*, 10> DcTables {}, AcTables {};
    int Count = 0;
};

// Where a lane stands: its bits, and how far it is into its MCU.
struct TMcuLane {
    TEntropyBits* Bits = nullptr;
    std::array<std::int16_t, 4> Sums {}; // DC differences added up, modulo 2^16
    std::uint32_t Symbols = 0; // symbols decoded
    int Coefficient = 0, Block = 0; // the next symbol's place in the MCU
    bool Bad = false; // the MCU met a code that does not exist
};

// Decodes the `count` lanes (1 or 2) on, interleaved, until one ends an MCU
// or meets a code that does not exist (its Bad set, its bits at that code);
// returns that lane's index, and leaves the other where it stands, to go on
// from there.
int DecodeLanes(const TMcuSteps& steps, TMcuLane* lanes, int count);

} // namespace lumivane
