#include "Image.h"

#include "Error.h"

#include <string>

namespace lumivane {

TBitmap24::TBitmap24(int width, int height)
    : FWidth(width)
    , FHeight(height)
    , FStride(StrideFor(width))
{
    CheckPictureSize(width, height);
    FPixels.resize(static_cast<std::size_t>(FStride) * static_cast<std::size_t>(height));
}

std::string PictureTooLargeText(long long width, long long height)
{
    // Ending in a digit, the text gets its final period in the box.
    return "画像が大きすぎます: " + std::to_string(width) + " × " + std::to_string(height);
}

void CheckPictureSize(long long width, long long height)
{
    if (width < 0 || height < 0 || width * height > MaxPicturePixels)
        throw EError(PictureTooLargeText(width, height));
}

} // namespace lumivane
