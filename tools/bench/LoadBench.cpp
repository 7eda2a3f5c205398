// A picture loaded as a frame does, with a chosen decoding: as a command's
// load (every decoder that gains), as a slideshow tick's (the CPU bound), or
// with exactly N band decoders. scripts/bench times these side by side to
// choose the decoders and to hold the tick to its CPU bound, and compares the
// written pictures with the single decoder's.

#include "BmpWriter.h"
#include "ByteReader.h"
#include "Error.h"
#include "JpegBands.h"
#include "Picture.h"
#include "Processors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lumivane::bench {

int LoadBench(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(
            stderr, "usage: lumivane-bench load PICTURE SIDE command|tick|N|skip:N OUT.bmp\n");
        return 2;
    }
    const std::filesystem::path path = argv[0];
    const int side = std::atoi(argv[1]);
    const std::string how = argv[2];
    try {
        TZoomedPicture fitted;
        if (how == "command" || how == "tick") {
            fitted = LoadZoomedToSquare(
                path, side, 0, how == "tick" ? TDecodeMode::Thrifty : TDecodeMode::Fastest);
        } else {
            // skip:N: N decoders that skip from the top, never started by the scan.
            const bool skipping = how.rfind("skip:", 0) == 0;
            const int decoders = std::atoi(how.c_str() + (skipping ? 5 : 0));
            if (decoders < 1 || PictureFormatOf(path) != TPictureFormat::Jpeg) {
                std::fprintf(stderr, "lumivane-bench load: N decoders takes a .jpg\n");
                return 2;
            }
            TBitmap24& picture = fitted.Picture;
            DecodeJpegZoomed([&path] { return std::make_unique<TFileReader>(path); },
                [side](int width, int height) { return FitToSquare(side, width, height); },
                [&picture](TSize size) {
                    picture = TBitmap24(size.Width, size.Height);
                    return picture.Span();
                },
                [decoders, skipping](TBandKind kind) {
                    return skipping && kind == TBandKind::Scanned ? 1 : decoders;
                },
                UsableCores());
        }
        WriteBmp24(argv[3], fitted.Picture.View());
        return 0;
    } catch (const EError& error) {
        std::fprintf(stderr, "%s\n", MessageForDisplay(error.what()).c_str());
        return 1;
    }
}

} // namespace lumivane::bench
