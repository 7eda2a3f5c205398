// The Linux side of the core's TFileReader and IsDiskFile; on Windows
// src/platform/win32/FileReader.cpp takes its place.
#include "ByteReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {

struct TFileReader::TFile {
    explicit TFile(int descriptor)
        : Descriptor(descriptor)
    {
    }
    ~TFile() { ::close(Descriptor); }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    int Descriptor;
    std::uint64_t Size = 0;
};

TFileReader::TFileReader(const std::filesystem::path& path)
{
    if (IsDeviceName(path))
        throw ENoDiskFile(path);
    // Without O_NONBLOCK, opening a FIFO waits for a writer and a serial line
    // for its carrier; a regular file ignores the flag.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw ENoDiskFile(path);
        ThrowCannotOpen(path);
    }
    FFile = std::make_unique<TFile>(descriptor);
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        ThrowCannotOpen(path);
    // A folder, a device, a FIFO or a socket: nothing is read from it.
    if (!S_ISREG(status.st_mode))
        throw ENoDiskFile(path);
    FFile->Size = static_cast<std::uint64_t>(status.st_size);
}

TFileReader::~TFileReader() = default;

std::size_t TFileReader::Read(std::uint8_t* buffer, std::size_t size)
{
    // Up to size bytes, as many as the file still has.
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(FFile->Descriptor, buffer + filled, size - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EError("ストリームからの読み込みエラー");
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::uint64_t TFileReader::SkipBytes(std::uint64_t size)
{
    const off_t here = ::lseek(FFile->Descriptor, 0, SEEK_CUR);
    if (here < 0)
        throw EError("ストリームからの読み込みエラー");
    const auto at = static_cast<std::uint64_t>(here);
    const std::uint64_t skipped = at >= FFile->Size ? 0 : std::min(size, FFile->Size - at);
    if (::lseek(FFile->Descriptor, static_cast<off_t>(at + skipped), SEEK_SET) < 0)
        throw EError("ストリームからの読み込みエラー");
    return skipped;
}

std::uint64_t TFileReader::Size() const
{
    return FFile->Size;
}

bool IsDiskFile(const std::filesystem::path& path)
{
    if (path.empty() || IsDeviceName(path))
        return false;
    // stat looks at the name only: it opens nothing and waits on nothing.
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace lumivane
