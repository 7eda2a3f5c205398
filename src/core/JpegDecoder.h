#pragma once

#include "ByteReader.h"
#include "JpegBandStart.h"
#include "RowSink.h"

#include <memory>
#include <optional>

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

struct TSession;

// The decoder DecodeJpeg runs, in its steps, so that several of them can
// decode one file in bands. Every step throws as DecodeJpeg does.
class TJpegDecoder {
public:
    explicit TJpegDecoder(TByteReader& input);
    ~TJpegDecoder();
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;

    // Reads the header, refuses a picture beyond CheckPictureSize and sets
    // the decoder up.
    void ReadHeader();
    int Width() const; // as stored
    int Height() const;
    TOrientation Orientation() const; // the Exif orientation; Upright without one

    // Whether the rows after jpeg_skip_scanlines are exactly those of a full
    // decode: one scan in sequential order, and no quantiser (whose dithering
    // carries its error from row to row, and which a skip leaves out).
    bool SkipsExactly() const;

    // Where restart intervals let a band start: for a file that SkipsExactly,
    // Huffman-coded in one interleaved scan with restart markers; empty
    // otherwise.
    std::optional<TRestartLayout> RestartLayout() const;

    // Starts decoding and delivers rows first..last to sink, in order; the
    // rows above first are skipped (entropy-decoded only). When last is the
    // bottom row it finishes as DecodeJpeg does; otherwise it stops there,
    // or at the first row the sink says has Ended (without finishing).
    // sink.Orient and sink.Begin are the caller's to call.
    void Decode(TRowSink& sink, int first, int last);

private:
    std::unique_ptr<TSession> FSession;
};

} // namespace lumivane
