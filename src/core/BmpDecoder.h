#pragma once

#include "ByteReader.h"
#include "RowSink.h"

namespace lumivane {

// Decodes a Windows bitmap file into sink, reading it a piece at a time: core,
// info, V4 and V5 headers (and OS/2 2.x); 1, 4, 8, 16, 24 and 32 bits;
// BI_RGB, BI_BITFIELDS, RLE4, RLE8; bottom-up and top-down.
//
// The rows go to the sink one at a time in the order the file stores them,
// as a JPEG's do: a bottom-up file (most are) delivers its bottom row as row
// 0 and calls sink.Orient(TOrientation::MirrorTopBottom) before Begin, so the
// sink turns it upright as it would a photo stored upside down. Pixels that
// RLE runs skip are palette index 0, as in a DIB whose bits start zeroed.
//
// An empty file is a 0 x 0 picture (Begin(0, 0), no rows). Throws EError
// "ビットマップイメージが不正です" for a bad signature, planes != 1 or a header
// that makes no sense, "ストリームからの読み込みエラー" when the bytes end
// before the headers and pixel data do. A file that ends too soon is refused
// before Begin, as a file decoded whole would be: readerFor gives a second
// reader that checks the pixel data reaches its end (an RLE stream is read
// through once for that) before the first reader decodes it.
void DecodeBmp(const TReaderFor& readerFor, TRowSink& sink);

} // namespace lumivane
