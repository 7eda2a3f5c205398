// libFuzzer entry point for the streamed resampler: a JPEG or BMP file (chosen
// by its first bytes) is loaded through the frame's path, decoded straight into
// the resampler on two to four threads (a baseline JPEG by as many band
// decoders, whatever its Exif orientation), and once more the plain way, decoded whole and
// zoomed in one call on one thread. Both must give the same bytes, or fail with the same
// message; any difference stops the run.
//
// The target size comes from the input's last two bytes (1 to 96 pixels a side)
// and the thread count from the one before, so the seeds are the test pictures
// as they are.

#include "DeclaredSize.h"
#include "Error.h"
#include "Image.h"
#include "ImageCompare.h"
#include "NaturalZoom.h"
#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// Decoded twice and kept whole once: larger pictures would only slow the search.
constexpr long long MaxFuzzPixels = 1 << 18;
constexpr int MaxFuzzSide = 96;

// The loaders read files, so each input is written to a file of this process's own.
class TInputFile {
public:
    TInputFile()
    {
        const auto folder = std::filesystem::temp_directory_path();
        const std::string stem = "lumivane-fuzz-stream-" + std::to_string(::getpid());
        FJpeg = folder / (stem + ".jpg");
        FBmp = folder / (stem + ".bmp");
    }
    ~TInputFile()
    {
        std::error_code ignored;
        std::filesystem::remove(FJpeg, ignored);
        std::filesystem::remove(FBmp, ignored);
    }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    const std::filesystem::path& Write(const std::uint8_t* data, std::size_t size, bool bmp)
    {
        const std::filesystem::path& path = bmp ? FBmp : FJpeg;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        file.close();
        if (!file)
            __builtin_trap();
        return path;
    }

private:
    std::filesystem::path FJpeg;
    std::filesystem::path FBmp;
};

struct TOutcome {
    std::optional<lumivane::TBitmap24> Picture;
    std::string Error;
};

template <typename TLoad> TOutcome Attempt(TLoad load)
{
    TOutcome outcome;
    try {
        outcome.Picture = load();
    } catch (const lumivane::EError& error) {
        outcome.Error = error.what();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const bool bmp = data[0] == 'B' && data[1] == 'M';
    if (bmp) {
        // Stored rows must be in the input, so only run-length pixels can be many.
        if (lumivane::fuzz::BmpRunLengthEncoded({ data, size })
            && lumivane::fuzz::BmpDeclaredPixels({ data, size }) > MaxFuzzPixels)
            return 0;
    } else {
        const auto pixels = lumivane::fuzz::JpegDeclaredPixels({ data, size });
        if (!pixels || *pixels > MaxFuzzPixels)
            return 0;
    }
    const int width = 1 + data[size - 2] % MaxFuzzSide;
    const int height = 1 + data[size - 1] % MaxFuzzSide;
    const int threads = 2 + data[size - 3] % 3;

    static TInputFile input;
    const std::filesystem::path& path = input.Write(data, size, bmp);
    const TOutcome streamed = Attempt([&] {
        lumivane::TZoomedPicture zoomed = lumivane::LoadZoomedPicture(path, width, height, threads);
        return std::move(zoomed.Picture);
    });
    const TOutcome plain = Attempt([&] {
        const lumivane::TBitmap24 whole = lumivane::LoadFullPicture(path);
        return lumivane::ZoomGraphic(whole.View(), width, height, 1);
    });

    if (streamed.Picture.has_value() != plain.Picture.has_value())
        __builtin_trap();
    if (streamed.Picture
            ? lumivane::test::FirstDifference(*streamed.Picture, *plain.Picture).has_value()
            : streamed.Error != plain.Error)
        __builtin_trap();
    return 0;
}
