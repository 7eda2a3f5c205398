// libFuzzer entry point for the Exif orientation reader: arbitrary bytes as the data
// of an APP1 segment. The buffer is exactly the input's size, so AddressSanitizer
// catches any read past the segment; the answer must be one of the eight.

#include "ExifOrientation.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = static_cast<int>(lumivane::ReadExifOrientation({ data, size }));
    if (value < 1 || value > 8)
        __builtin_trap();
    return 0;
}
