// The plain design the frame's loading is measured against: decode the whole
// picture into a bitmap, take a working copy of it, then resample the copy.
// scripts/bench times it and takes its peak memory beside the streamed path.

#include "Error.h"
#include "Picture.h"

#include <cstdio>
#include <cstdlib>

namespace lumivane::bench {

int PlainBench(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumivane-bench plain PICTURE SIDE\n");
        return 2;
    }
    try {
        const TBitmap24 full = LoadFullPicture(argv[0]);
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is measured.
        const TBitmap24 working = full;
        const TSize size = FitToSquare(std::atoi(argv[1]), working.Width(), working.Height());
        const TBitmap24 shown = ZoomGraphic(working.View(), size.Width, size.Height);
        std::printf("%d %d\n", shown.Width(), shown.Height());
        return 0;
    } catch (const EError& error) {
        std::fprintf(stderr, "%s\n", MessageForDisplay(error.what()).c_str());
        return 1;
    }
}

} // namespace lumivane::bench
