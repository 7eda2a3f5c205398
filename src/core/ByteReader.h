#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace lumivane {

// A forward-only byte source for decoders that stream (JPEG), so a large
// file need not be held in memory while it is decoded.
class TByteReader {
public:
    virtual ~TByteReader() = default;
    // Fills up to size bytes; returns how many, 0 at the end.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
};

class TSpanReader final : public TByteReader {
public:
    explicit TSpanReader(std::span<const std::uint8_t> bytes)
        : FBytes(bytes)
    {
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    std::span<const std::uint8_t> FBytes;
};

// Throws EError("ファイル %s は開けません") when the file cannot be opened.
class TFileReader final : public TByteReader {
public:
    explicit TFileReader(const std::filesystem::path& path);
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    std::ifstream FStream;
};

// The whole file; throws like TFileReader.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

} // namespace lumivane
