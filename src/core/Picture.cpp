#include "Picture.h"

#include "BmpDecoder.h"
#include "ByteReader.h"
#include "Error.h"
#include "JpegDecoder.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lumivane {

namespace {

// Round: nearest, ties to the even neighbour (the default rounding mode).
int Round(long double value)
{
    return static_cast<int>(std::nearbyintl(value));
}

// Copies every row: the full-size picture of the plain path.
class TBitmapSink final : public TRowSink {
public:
    void Begin(int width, int height) override { FBitmap = TBitmap24(width, height); }
    void Row(int y, const std::uint8_t* bgr) override
    {
        std::memcpy(FBitmap.Row(y), bgr, std::size_t(FBitmap.Width()) * 3);
    }
    TBitmap24 Take() { return std::move(FBitmap); }

private:
    TBitmap24 FBitmap;
};

TPictureFormat RequireFormat(const std::filesystem::path& path)
{
    const TPictureFormat format = PictureFormatOf(path);
    if (format == TPictureFormat::None)
        throw std::invalid_argument("not a .jpg or .bmp file");
    return format;
}

// Decodes the file straight into the resampler (JPEG) or resamples the decoded
// bitmap, seen in place where it already is 24-bit (BMP); target picks the size.
TFittedPicture LoadResampled(
    const std::filesystem::path& path, const TZoomStream::TTargetFor& target, int threads)
{
    TFittedPicture result;
    if (RequireFormat(path) == TPictureFormat::Jpeg) {
        TFileReader reader(path);
        TZoomStream stream(
            [&](int width, int height) {
                result.SourceWidth = width;
                result.SourceHeight = height;
                return target(width, height);
            },
            threads);
        DecodeJpeg(reader, stream);
        result.Picture = stream.Finish();
        return result;
    }
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const TBmpPicture bmp = DecodeBmp(bytes);
    result.SourceWidth = bmp.View.Width;
    result.SourceHeight = bmp.View.Height;
    const TSize size = target(bmp.View.Width, bmp.View.Height);
    result.Picture = ZoomGraphic(bmp.View, size.Width, size.Height, threads);
    return result;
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
    // Division first, then multiplication, in extended precision.
    if (height > width)
        return { Round(static_cast<long double>(base) / height * width), base };
    if (width == 0)
        throw EZeroDivide();
    return { base, Round(static_cast<long double>(base) / width * height) };
}

int CentreOffset(int outer, int inner)
{
    return (outer - inner) / 2;
}

TFittedPicture LoadFittedPicture(const std::filesystem::path& path, int base, int threads)
{
    return LoadResampled(
        path, [base](int width, int height) { return FitToSquare(base, width, height); }, threads);
}

TFittedPicture LoadZoomedPicture(
    const std::filesystem::path& path, int width, int height, int threads)
{
    return LoadResampled(
        path,
        [width, height](int, int) {
            return TSize { width, height };
        },
        threads);
}

TBitmap24 LoadFullPicture(const std::filesystem::path& path)
{
    if (RequireFormat(path) == TPictureFormat::Jpeg) {
        TFileReader reader(path);
        TBitmapSink sink;
        DecodeJpeg(reader, sink);
        return sink.Take();
    }
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const TBmpPicture bmp = DecodeBmp(bytes);
    TBitmap24 bitmap(bmp.View.Width, bmp.View.Height);
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(bitmap.Row(y), bmp.View.Row(y), std::size_t(bitmap.Width()) * 3);
    return bitmap;
}

} // namespace lumivane
