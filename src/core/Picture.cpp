#include "Picture.h"

#include "BmpDecoder.h"
#include "ByteReader.h"
#include "Error.h"
#include "JpegBands.h"
#include "JpegDecoder.h"
#include "Orientation.h"
#include "Processors.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace lumivane {

namespace {

// To the nearest integer, ties to the even neighbour (the default rounding mode).
int Round(long double value)
{
    return static_cast<int>(std::nearbyintl(value));
}

TPictureFormat RequireFormat(const std::filesystem::path& path)
{
    // Callers check the extension first (the frame passes over other files
    // without a word); a path of neither kind that still comes here (from a
    // tool's command line) is refused before any decoder reads it.
    const TPictureFormat format = PictureFormatOf(path);
    if (format == TPictureFormat::None)
        throw EError(FormatText(NotAPictureMessage, PathText(path)));
    return format;
}

// A new bitmap as the output, for the callers that keep the picture themselves.
TZoomedPicture IntoBitmap(const std::function<TLoadedSize(const TPictureOutput&)>& load)
{
    TZoomedPicture fitted;
    const TLoadedSize loaded = load([&fitted](TSize size) {
        fitted.Picture = TBitmap24(size.Width, size.Height);
        return fitted.Picture.Span();
    });
    fitted.SourceWidth = loaded.SourceWidth;
    fitted.SourceHeight = loaded.SourceHeight;
    return fitted;
}

} // namespace

TPictureFormat PictureFormatOf(const std::filesystem::path& path)
{
    const std::u8string name = path.filename().u8string();
    const auto dot = name.rfind(u8'.');
    if (dot == std::u8string::npos)
        return TPictureFormat::None;
    std::string extension(name.begin() + static_cast<std::ptrdiff_t>(dot), name.end());
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".jpg")
        return TPictureFormat::Jpeg;
    if (extension == ".bmp")
        return TPictureFormat::Bmp;
    return TPictureFormat::None;
}

TSize FitToSquare(int base, int width, int height)
{
    // Division first, then multiplication, in extended precision. A shorter
    // side that has pixels keeps at least one: a 1 x 65500 strip is a picture
    // like any other, and a side of 0 would leave nothing to resample into.
    // A side without pixels, or a frame side of 0, stays 0.
    const auto shorter = [base](int longer, int side) {
        const int fitted = Round(static_cast<long double>(base) / longer * side);
        return fitted == 0 && side > 0 && base > 0 ? 1 : fitted;
    };
    if (height > width)
        return { shorter(height, width), base };
    if (width == 0)
        throw EZeroDivide();
    return { base, shorter(width, height) };
}

int CentreOffset(int outer, int inner)
{
    return (outer - inner) / 2;
}

// Both formats are decoded straight into the resampler: a JPEG in bands
// where it can be, a BMP a piece of the file at a time.
TLoadedSize LoadZoomedPicture(const std::filesystem::path& path,
    const TZoomStream::TTargetFor& target, const TPictureOutput& output, int threads,
    TDecodeMode mode)
{
    TLoadedSize result;
    const auto targetFor = [&](int width, int height) {
        result.SourceWidth = width;
        result.SourceHeight = height;
        result.Size = target(width, height);
        return result.Size;
    };
    const TReaderFor readerFor = [&path] { return std::make_unique<TFileReader>(path); };
    if (RequireFormat(path) == TPictureFormat::Jpeg) {
        const int cores = threads > 0 ? threads : UsableCores();
        DecodeJpegZoomed(
            readerFor, targetFor, output,
            [cores, mode](TBandKind kind) { return BandDecoders(mode, kind, cores); }, threads);
        return result;
    }
    TUprightZoom zoom(targetFor, output, threads);
    DecodeBmp(readerFor, zoom);
    zoom.Finish();
    return result;
}

TZoomedPicture LoadZoomedToSquare(
    const std::filesystem::path& path, int base, int threads, TDecodeMode mode)
{
    return IntoBitmap([&](const TPictureOutput& output) {
        return LoadZoomedPicture(
            path, [base](int width, int height) { return FitToSquare(base, width, height); },
            output, threads, mode);
    });
}

TZoomedPicture LoadZoomedPicture(
    const std::filesystem::path& path, int width, int height, int threads)
{
    return IntoBitmap([&](const TPictureOutput& output) {
        return LoadZoomedPicture(
            path,
            [width, height](int, int) {
                return TSize { width, height };
            },
            output, threads);
    });
}

TBitmap24 LoadFullPicture(const std::filesystem::path& path)
{
    TUprightBitmapSink sink;
    if (RequireFormat(path) == TPictureFormat::Jpeg) {
        TFileReader reader(path);
        DecodeJpeg(reader, sink);
    } else {
        DecodeBmp([&path] { return std::make_unique<TFileReader>(path); }, sink);
    }
    return sink.Take();
}

} // namespace lumivane
