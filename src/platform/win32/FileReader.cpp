// The Windows side of the core's TFileReader and IsDiskFile, picked for the
// core on Windows by the rule in src/core/CMakeLists.txt.
#include "ByteReader.h"

#include "Handle.h"

#include <algorithm>
#include <windows.h>

namespace lumivane {

namespace {

struct TFileHandleTraits {
    using THandle = HANDLE;
    static THandle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
using TUniqueFileHandle = win32::TUniqueHandle<TFileHandleTraits>;

// Whether an open that failed with error found no file on disk: nothing is
// there, or a folder (which CreateFileW refuses as access denied).
bool NoFileAfter(DWORD error, const std::filesystem::path& path)
{
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
        || error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH)
        return true;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens the path as it is, without following it to anything a name maps to
// first: device names are refused before the system sees them, since
// CreateFileW opens COM1 for com1.jpg in any folder (under Wine the serial
// line /dev/ttyS0), and a read from it waits for the line for good.
TUniqueFileHandle Open(const std::filesystem::path& path, DWORD access)
{
    return TUniqueFileHandle(
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

} // namespace

struct TFileReader::TFile {
    TUniqueFileHandle Handle;
    std::uint64_t Size = 0;
};

TFileReader::TFileReader(const std::filesystem::path& path)
    : FFile(std::make_unique<TFile>())
{
    if (IsDeviceName(path))
        throw ENoDiskFile(path);
    FFile->Handle = Open(path, GENERIC_READ);
    if (!FFile->Handle) {
        if (NoFileAfter(::GetLastError(), path))
            throw ENoDiskFile(path);
        ThrowCannotOpen(path);
    }
    // A device reached by its own path (\\.\COM1), a pipe, a console: what
    // opened is not a file on disk, and nothing is read from it.
    if (::GetFileType(FFile->Handle.get()) != FILE_TYPE_DISK)
        throw ENoDiskFile(path);
    LARGE_INTEGER size {};
    if (!::GetFileSizeEx(FFile->Handle.get(), &size))
        ThrowCannotOpen(path);
    FFile->Size = static_cast<std::uint64_t>(size.QuadPart);
}

TFileReader::~TFileReader() = default;

std::size_t TFileReader::Read(std::uint8_t* buffer, std::size_t size)
{
    // Up to size bytes, as many as the file still has.
    std::size_t filled = 0;
    while (filled < size) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - filled, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(FFile->Handle.get(), buffer + filled, ask, &got, nullptr))
            throw EError("ストリームからの読み込みエラー");
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

std::uint64_t TFileReader::SkipBytes(std::uint64_t size)
{
    LARGE_INTEGER here {};
    if (!::SetFilePointerEx(FFile->Handle.get(), LARGE_INTEGER {}, &here, FILE_CURRENT))
        throw EError("ストリームからの読み込みエラー");
    const auto at = static_cast<std::uint64_t>(here.QuadPart);
    const std::uint64_t skipped = at >= FFile->Size ? 0 : std::min(size, FFile->Size - at);
    LARGE_INTEGER to {};
    to.QuadPart = static_cast<LONGLONG>(at + skipped);
    if (!::SetFilePointerEx(FFile->Handle.get(), to, nullptr, FILE_BEGIN))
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
    // Opened for no access at all, only to ask what the name is: no data is
    // read, and a file that may not be read still counts (its load reports it).
    const TUniqueFileHandle handle = Open(path, 0);
    if (!handle)
        return !NoFileAfter(::GetLastError(), path);
    return ::GetFileType(handle.get()) == FILE_TYPE_DISK;
}

} // namespace lumivane
