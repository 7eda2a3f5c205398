#pragma once

// JPEG files for the entropy scan's tests, written by libjpeg: sampling,
// colour space, quality, optimised Huffman tables, restarts, scans, and
// pictures with little detail.

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace lumivane::test {

struct TScanEncoding {
    int H = 2, V = 2; // luma sampling; chroma at 1 x 1
    J_COLOR_SPACE Space = JCS_YCbCr; // or JCS_GRAYSCALE, JCS_CMYK
    int Quality = 88;
    bool Optimise = false; // Huffman tables made for the picture
    bool Progressive = false;
    bool Arithmetic = false;
    int RestartInterval = 0; // in MCUs
    bool Flat = false; // smooth areas, where most blocks are a DC and an end of block
    int Orientation = 0; // > 0: an Exif segment with this orientation
};

inline std::vector<std::uint8_t> EncodeForScan(int width, int height, const TScanEncoding& encoding)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    const bool gray = encoding.Space == JCS_GRAYSCALE;
    const bool four = encoding.Space == JCS_CMYK || encoding.Space == JCS_YCCK;
    info.input_components = gray ? 1 : four ? 4 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, encoding.Space);
    jpeg_set_quality(&info, encoding.Quality, TRUE);
    if (!gray) {
        info.comp_info[0].h_samp_factor = encoding.H;
        info.comp_info[0].v_samp_factor = encoding.V;
    }
    info.optimize_coding = encoding.Optimise;
    info.restart_interval = static_cast<unsigned>(encoding.RestartInterval);
    if (encoding.Progressive)
        jpeg_simple_progression(&info);
    info.arith_code = encoding.Arithmetic;
    jpeg_start_compress(&info, TRUE);
    if (encoding.Orientation > 0) {
        // Little-endian TIFF with one entry: Orientation (0x0112), SHORT, 1 value.
        const std::uint8_t exif[]
            = { 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1,
                  0, 0, 0, static_cast<std::uint8_t>(encoding.Orientation), 0, 0, 0, 0, 0, 0, 0 };
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    std::mt19937 random(static_cast<unsigned>(width * 131 + height));
    const int components = info.input_components;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        std::size_t at = 0;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const double wave = 110 * std::sin(x * (0.05 + 0.03 * c) + y * 0.02)
                    * std::cos(y * (0.09 - 0.02 * c) - x * 0.01);
                // Flat pictures are smooth but for a few sharp squares.
                const int noise = encoding.Flat ? ((x / 37 + y / 41) % 7 == 0 ? 60 : 0)
                                                : static_cast<int>(random() % 41) - 20;
                row[at++] = static_cast<std::uint8_t>(std::clamp(
                    128 + static_cast<int>(encoding.Flat ? wave / 4 : wave) + noise, 0, 255));
            }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The first byte after the first SOS segment.
inline std::size_t ScanDataStart(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t at = 2; at + 3 < bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xDA)
            return at + 2 + (static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
    return 0;
}

} // namespace lumivane::test
