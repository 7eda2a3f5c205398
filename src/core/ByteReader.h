#pragma once

#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumivane {

// A path as the core's messages name it: UTF-8, as every string of the core is.
std::string PathText(const std::filesystem::path& path);

// A forward-only byte source for decoders that stream (JPEG, BMP), so a
// large file need not be held in memory while it is decoded.
class TByteReader {
public:
    virtual ~TByteReader() = default;
    // Fills up to size bytes; returns how many, 0 at the end.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
    // Passes over up to size bytes; returns how many, fewer only at the end.
    // Reads and drops them unless the source can pass over them unread.
    virtual std::uint64_t SkipBytes(std::uint64_t size);
    // The bytes from the start to the end, when the source knows.
    virtual std::optional<std::uint64_t> Length() const { return std::nullopt; }
};

// A new reader of the same file, from its first byte.
using TReaderFor = std::function<std::unique_ptr<TByteReader>()>;

class TSpanReader final : public TByteReader {
public:
    explicit TSpanReader(std::span<const std::uint8_t> bytes)
        : FBytes(bytes)
    {
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    std::uint64_t SkipBytes(std::uint64_t size) override;
    std::optional<std::uint64_t> Length() const override { return FLength; }

private:
    std::span<const std::uint8_t> FBytes;
    std::uint64_t FLength = FBytes.size();
};

// Whether the path's file name is one Windows takes for a device in any
// folder: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 (also with the
// superscript digits ¹ ² ³), CONIN$ and CONOUT$, in any letter case, with
// trailing spaces, and with any extension after the first dot (com1.jpg and
// com1.tar.jpg are the serial port). Opening such a name opens the device,
// never a file of that name, so a picture by that name is not there.
bool IsDeviceName(const std::filesystem::path& path);

// Whether the path names a file on disk that a picture can be read from:
// false when there is nothing, a folder, a device name (IsDeviceName), or
// anything that opens as something other than a disk file (a device by its
// own path, a pipe). Nothing is read, and finding out never waits on a device.
// A file that is there but cannot be opened (access denied) counts as there:
// reading it reports why.
bool IsDiskFile(const std::filesystem::path& path);

// What a reader raises for a path that names no file on disk (see
// IsDiskFile): the message of a file that cannot be opened.
class ENoDiskFile final : public EError {
public:
    explicit ENoDiskFile(const std::filesystem::path& path);
};

// A file on disk, read from the start. Throws ENoDiskFile when the path
// names no file on disk, having read nothing from whatever it names, and
// EError("ファイル %s は開けません") when the file cannot be opened.
class TFileReader final : public TByteReader {
public:
    explicit TFileReader(const std::filesystem::path& path);
    ~TFileReader() override;
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    // Moves the file position, up to the size the file had when it was
    // opened: making sure a file holds a given length reads nothing.
    std::uint64_t SkipBytes(std::uint64_t size) override;
    // The file's size when it was opened.
    std::uint64_t Size() const;
    std::optional<std::uint64_t> Length() const override { return Size(); }

private:
    struct TFile; // the system's handle, one kind per platform
    std::unique_ptr<TFile> FFile;
};

// The whole file; throws like TFileReader.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

// "ファイル %s は開けません" with the path.
[[noreturn]] void ThrowCannotOpen(const std::filesystem::path& path);

} // namespace lumivane
