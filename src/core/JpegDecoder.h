#pragma once

#include "ByteReader.h"
#include "RowSink.h"

namespace lumivane {

// Decodes a JPEG at full size with libjpeg (float IDCT, fancy upsampling,
// block smoothing) into BGR rows. Grayscale files go through libjpeg's
// quantiser to 236 colours and are expanded back to BGR; CMYK and YCCK files
// are converted to RGB (Adobe-inverted). A fatal decoder error throws
// EError("JPEG エラー #N") with N = libjpeg-turbo's message code - 1; the
// warning for a file cut short is ignored and libjpeg fills in the rest. The
// Exif orientation, if any, goes to the sink's Orient before Begin; the rows
// are the stored ones.
void DecodeJpeg(TByteReader& input, TRowSink& sink);

} // namespace lumivane
