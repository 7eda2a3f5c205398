#pragma once

#include "Orientation.h"

#include <cstdint>
#include <span>

namespace lumivane {

// True when an APP1 segment's data (what follows its length field) is Exif:
// it starts with "Exif\0\0".
bool IsExifSegment(std::span<const std::uint8_t> segment);

// The orientation an Exif APP1 segment records: tag 0x0112 of IFD0, of type
// SHORT with count 1 and a value from 1 to 8, in either TIFF byte order.
// Anything else (no Exif, another value, type or count, a directory or offset
// outside the segment, a segment cut short) is Upright; nothing is read outside
// the segment.
TOrientation ReadExifOrientation(std::span<const std::uint8_t> segment);

} // namespace lumivane
