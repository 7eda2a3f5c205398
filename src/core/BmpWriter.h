#pragma once

#include "Image.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lumivane {

// The picture as a 24-bit BI_RGB bitmap file with a 40-byte info header, rows
// bottom-up and padded to four bytes: the form every BMP reader accepts.
std::vector<std::uint8_t> EncodeBmp24(const TImageView& picture);

// Writes EncodeBmp24(picture), a piece at a time; throws EError("ファイル %s を作成できません")
// when the file cannot be written.
void WriteBmp24(const std::filesystem::path& path, const TImageView& picture);

} // namespace lumivane
