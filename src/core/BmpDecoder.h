#pragma once

#include "Image.h"

#include <cstdint>
#include <span>

namespace lumivane {

// A decoded BMP. View points into the input bytes when the file already holds
// 24-bit BGR rows (no copy), otherwise into Storage.
struct TBmpPicture {
    TImageView View;
    TBitmap24 Storage;
};

// Decodes a Windows bitmap file held in memory: core, info, V4 and V5 headers;
// 1, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_BITFIELDS, RLE4, RLE8; bottom-up and
// top-down. An empty input is a 0 x 0 picture. Throws EError
// "ビットマップイメージが不正です" for a bad signature, planes != 1 or a header
// that makes no sense, "ストリームからの読み込みエラー" when the bytes end
// before the headers and pixel data do.
TBmpPicture DecodeBmp(std::span<const std::uint8_t> bytes);

} // namespace lumivane
