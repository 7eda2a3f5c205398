#pragma once

#include "ByteReader.h"
#include "JpegEntropyScan.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace lumivane {

// The bits of a JPEG's entropy-coded data from a given byte of the file, as
// libjpeg reads them: stuffed zeros (0xFF 0x00) taken out, and zero bits
// once a marker or the file's end is reached. A 64-bit buffer holds them
// left-aligned, so a code and its extra bits (at most 31) need one refill.
class TEntropyBits {
public:
    // Starts at byte `first` (> 0) of the file read by reader (at its start),
    // or at the byte before when that is 0xFF.
    // A reader that has already passed some of the file says how much (at
    // most first - 1).
    TEntropyBits(TByteReader& reader, std::uint64_t& first, std::uint64_t readerAt = 0)
        : FReader(reader)
        , FChunk(ChunkSize)
    {
        reader.SkipBytes(first - 1 - readerAt);
        FChunkAt = first - 1;
        Load();
        // After 0xFF the first byte is a stuffed zero or a marker's code: start at the 0xFF.
        if (FAt < FEnd && FChunk[FAt] == 0xFF)
            --first;
        else if (FAt < FEnd)
            ++FAt;
        FStart = FChunkAt + FAt;
        Fill();
    }

    // The next symbol of a DC table, or -1 when no code of the table begins here.
    int Decode(const THuffTable& table)
    {
        if (FCount < 32)
            Fill();
        const unsigned fast = table.Fast[FBuf >> (64 - HuffLookahead)];
        if (fast) {
            Drop(static_cast<int>(fast >> 8));
            return static_cast<int>(fast & 0xFF);
        }
        return DecodeLong(table);
    }

    // Decode for an AC table, with the coefficient's extra bits dropped too.
    int DecodeAndSkip(const THuffTable& table)
    {
        if (FCount < 32)
            Fill();
        const unsigned fast = table.Fast[FBuf >> (64 - HuffLookahead)];
        if (fast) {
            Drop(static_cast<int>(fast >> 8));
            return static_cast<int>(fast & 0xFF);
        }
        const int symbol = DecodeLong(table);
        if (symbol > 0)
            Drop(symbol & 15);
        return symbol;
    }

    // Decode for an AC table, leaving the coefficient's extra bits.
    int DecodeAc(const THuffTable& table)
    {
        if (FCount < 32)
            Fill();
        const unsigned fast = table.Fast[FBuf >> (64 - HuffLookahead)];
        if (fast) {
            Drop(static_cast<int>((fast >> 8) - (fast & 15)));
            return static_cast<int>(fast & 0xFF);
        }
        return DecodeLong(table);
    }

    // The next `size` bits (1 to 15) as the signed value they code.
    int Extend(int size)
    {
        if (FCount < size)
            Fill();
        const int bits = static_cast<int>(FBuf >> (64 - size));
        Drop(size);
        return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    }

    // The next `size` bits (0 to 32) as they are.
    std::uint32_t Bits(int size)
    {
        if (size == 0)
            return 0;
        if (FCount < size)
            Fill();
        const auto bits = static_cast<std::uint32_t>(FBuf >> (64 - size));
        Drop(size);
        return bits;
    }

    void Drop(int size)
    {
        if (FCount < size)
            Fill();
        FBuf <<= size;
        FCount -= size;
    }

    // The next bit to read, counted from the first bit of byte `first`.
    std::uint64_t Position(std::uint64_t first)
    {
        if (FCount == 0)
            Fill();
        const std::uint64_t next = FLoaded * 8 - static_cast<unsigned>(FCount);
        const std::uint64_t byte = next / 8;
        std::uint64_t at;
        if (FMarker && byte >= FMarkerLoaded) {
            at = FMarkerAt + (byte - FMarkerLoaded);
        } else {
            // Every stuffed zero before the byte moves it one on in the file;
            // those after it are among the last few, as the buffer holds 8 bytes.
            std::uint64_t stuffed = FStuffed;
            while (stuffed > 0 && stuffed + 16 > FStuffed && FStuffedAt[(stuffed - 1) & 15] >= byte)
                --stuffed;
            at = FStart + byte + stuffed;
        }
        return (at - first) * 8 + next % 8;
    }

    // The hot loops keep the buffer in locals: Take it, Refill it there, and
    // give it Back before any other call.
    void Take(std::uint64_t& buffer, int& count) const
    {
        buffer = FBuf;
        count = FCount;
    }
    void Back(std::uint64_t buffer, int count)
    {
        FBuf = buffer;
        FCount = count;
    }
    void Refill(std::uint64_t& buffer, int& count)
    {
        Back(buffer, count);
        Fill();
        Take(buffer, count);
    }

    // Fill's eight bytes at once, for a buffer held in locals (see Take),
    // which may be full already; false, with nothing done, where the bytes
    // must be taken one at a time (Refill).
    bool FillWord(std::uint64_t& buffer, int& count)
    {
        if (FMarker || FEnd - FAt < 8)
            return false;
        std::uint64_t word;
        std::memcpy(&word, FChunk.data() + FAt, 8);
        word = __builtin_bswap64(word);
        const std::uint64_t inverse = ~word;
        if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) != 0)
            return false;
        const auto bytes = static_cast<int>(static_cast<unsigned>(64 - count) / 8);
        const std::uint64_t taken = bytes == 8 ? word : word & ~(~0ull >> (8 * bytes));
        // A full buffer takes nothing (taken is 0), and shifts it by no more than 63.
        buffer |= taken >> (count & 63);
        count += 8 * bytes;
        FAt += static_cast<std::size_t>(bytes);
        FLoaded += static_cast<unsigned>(bytes);
        return true;
    }

    // Where the data ends (a marker, or the file's end) once that has been
    // read into the buffer, counted as Position is.
    std::optional<std::uint64_t> MarkerBits(std::uint64_t first) const
    {
        if (!FMarker)
            return std::nullopt;
        return (FMarkerAt - first) * 8;
    }

    // How much of the file the reader has passed.
    std::uint64_t ReaderAt() const { return FChunkAt + FEnd; }

    // The bits in the buffer.
    int Buffered() const { return FCount; }

    // The bytes read from the file but not into the bits: from the marker
    // that ends the data on, once MarkerBits is known.
    std::span<const std::uint8_t> Unread() const { return { FChunk.data() + FAt, FEnd - FAt }; }

private:
    static constexpr std::size_t ChunkSize = 64 * 1024;

    void Load()
    {
        const std::size_t kept = FEnd - FAt;
        std::memmove(FChunk.data(), FChunk.data() + FAt, kept);
        FChunkAt += FAt;
        FAt = 0;
        FEnd = kept;
        while (!FEof && FEnd < FChunk.size()) {
            const std::size_t got = FReader.Read(FChunk.data() + FEnd, FChunk.size() - FEnd);
            if (got == 0)
                FEof = true;
            FEnd += got;
            if (FEnd >= 2)
                break;
        }
    }

    // Eight bytes at once where none is 0xFF (almost everywhere): as many
    // whole bytes as fit. Kept small so that it is inlined, and the buffer
    // stays in a register.
    void Fill()
    {
        if (!FillWord(FBuf, FCount))
            FillBytes();
    }

    // A byte at a time: stuffed zeros, markers, the end of a chunk.
    __attribute__((noinline)) void FillBytes()
    {
        while (FCount <= 56) {
            std::uint64_t byte = 0;
            if (!FMarker) {
                if (FEnd - FAt < 2 && !FEof)
                    Load();
                if (FAt == FEnd) {
                    StartFill(FChunkAt + FAt);
                } else if (FChunk[FAt] != 0xFF) {
                    byte = FChunk[FAt];
                    ++FAt;
                } else if (FAt + 1 < FEnd && FChunk[FAt + 1] == 0) {
                    byte = 0xFF;
                    FStuffedAt[FStuffed++ & 15] = FLoaded;
                    FAt += 2;
                } else {
                    StartFill(FChunkAt + FAt);
                }
            }
            FBuf |= byte << (56 - FCount);
            FCount += 8;
            ++FLoaded;
        }
    }

    void StartFill(std::uint64_t at)
    {
        FMarker = true;
        FMarkerAt = at;
        FMarkerLoaded = FLoaded;
    }

    int DecodeLong(const THuffTable& table)
    {
        int length = HuffLookahead + 1;
        auto code = static_cast<std::int32_t>(FBuf >> (64 - length));
        while (length <= 16 && code > table.MaxCode[length]) {
            ++length;
            code = static_cast<std::int32_t>(FBuf >> (64 - length));
        }
        if (length > 16)
            return -1;
        Drop(length);
        return table.Values[static_cast<std::size_t>(code + table.ValueOffset[length]) & 0xFF];
    }

    TByteReader& FReader;
    std::vector<std::uint8_t> FChunk; // ChunkSize bytes
    std::size_t FAt = 0, FEnd = 0;
    std::uint64_t FChunkAt = 0; // the file offset of FChunk[0]
    bool FEof = false;
    std::uint64_t FBuf = 0;
    int FCount = 0;
    std::uint64_t FStart = 0; // the file offset of the first byte loaded
    std::uint64_t FLoaded = 0; // bytes loaded into FBuf, stuffed zeros left out
    std::uint64_t FStuffedAt[16] {}; // which loaded bytes the last stuffed zeros followed
    std::uint64_t FStuffed = 0; // stuffed zeros passed
    bool FMarker = false;
    std::uint64_t FMarkerAt = 0; // the file offset of the marker
    std::uint64_t FMarkerLoaded = 0; // the loaded bytes before it
};

} // namespace lumivane
