#pragma once

// JPEG files for the tests, written by libjpeg from a description of the
// encoding, so a test states the file structure it needs (sampling, restart
// markers, progression, arithmetic coding, an Exif segment) and no test
// carries an encoder of its own.
//
//     EncodeJpeg({ .Width = 203, .Height = 150, .Sampling = Sampling422, .RestartRows = 1 })
//     EncodeJpeg(bitmap, { .Quality = 95 })
//
// A failure inside libjpeg (a description it refuses) ends the test program
// with libjpeg's message: these are the tests' own files, not input.

#include "ExifSegments.h"
#include "Image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <jpeglib.h>

namespace lumivane::test {

// The first component's sampling factors (luma, or K as well in a
// four-component file); the others are sampled 1 x 1.
struct TSampling {
    int H = 2;
    int V = 2;
};
inline constexpr TSampling Sampling444 { 1, 1 };
inline constexpr TSampling Sampling422 { 2, 1 };
inline constexpr TSampling Sampling420 { 2, 2 };
inline constexpr TSampling Sampling440 { 1, 2 };
inline constexpr TSampling Sampling411 { 4, 1 };

struct TJpegEncoding {
    int Width = 64;
    int Height = 48;
    TSampling Sampling = Sampling420; // not used in a grayscale file
    // The colour space as stored: JCS_YCbCr, JCS_GRAYSCALE, JCS_RGB, JCS_CMYK
    // or JCS_YCCK.
    J_COLOR_SPACE Space = JCS_YCbCr;
    int Quality = 88;
    // Huffman tables made for this picture (cjpeg -optimize) instead of the
    // standard ones.
    bool OptimizedHuffman = false;
    // A restart marker every this many MCU rows (cjpeg -restart N), or else
    // every this many MCUs (cjpeg -restart NB); 0: none.
    int RestartRows = 0;
    int RestartMcus = 0;
    bool Progressive = false;
    bool Arithmetic = false; // arithmetic coding in place of Huffman's
    // > 0: an Exif segment with this orientation, after libjpeg's own
    // segments (JFIF or Adobe).
    int Orientation = 0;
    // Or an APP1 segment of the test's own, as ExifSegment makes.
    std::vector<std::uint8_t> Exif;
    // Adobe's APP14 segment: libjpeg writes it for RGB, CMYK and YCCK files
    // unless told otherwise.
    std::optional<bool> AdobeMarker;
    bool operator==(const TJpegEncoding&) const = default;
};

// The picture the tests encode when they give none: smooth waves with noise on
// top, enough detail that every coefficient is used, and colour edges where
// upsampling shows. Rows top first, `components` samples per pixel.
inline std::vector<std::uint8_t> WavySamples(int width, int height, int components, unsigned seed)
{
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * height * components);
    std::mt19937 random(seed);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const double wave = 110 * std::sin(x * (0.05 + 0.03 * c) + y * 0.02)
                    * std::cos(y * (0.09 - 0.02 * c) - x * 0.01);
                const int noise = static_cast<int>(random() % 41) - 20;
                samples[at++] = static_cast<std::uint8_t>(
                    std::clamp(128 + static_cast<int>(wave) + noise, 0, 255));
            }
    return samples;
}

// The samples a file in this colour space is written from: 1 (gray), 3 (RGB)
// or 4 (CMYK) per pixel.
inline int InputComponents(J_COLOR_SPACE space)
{
    return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK || space == JCS_YCCK ? 4 : 3;
}

// A file of the given samples: rows top first, `components` per pixel (1
// gray, 3 RGB, 4 CMYK), converted to the stored colour space by libjpeg.
inline std::vector<std::uint8_t> EncodeJpeg(
    const TJpegEncoding& encoding, std::span<const std::uint8_t> samples, int components)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(encoding.Width);
    info.image_height = static_cast<JDIMENSION>(encoding.Height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, encoding.Space);
    jpeg_set_quality(&info, encoding.Quality, TRUE);
    if (info.num_components > 1) {
        for (int i = 0; i < info.num_components; ++i)
            info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
        info.comp_info[0].h_samp_factor = encoding.Sampling.H;
        info.comp_info[0].v_samp_factor = encoding.Sampling.V;
        if (info.num_components == 4) {
            info.comp_info[3].h_samp_factor = encoding.Sampling.H;
            info.comp_info[3].v_samp_factor = encoding.Sampling.V;
        }
    }
    if (encoding.AdobeMarker)
        info.write_Adobe_marker = *encoding.AdobeMarker ? TRUE : FALSE;
    info.optimize_coding = encoding.OptimizedHuffman ? TRUE : FALSE;
    info.restart_in_rows = encoding.RestartRows;
    info.restart_interval = static_cast<unsigned>(encoding.RestartMcus);
    if (encoding.Progressive)
        jpeg_simple_progression(&info);
    info.arith_code = encoding.Arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    const std::vector<std::uint8_t> exif
        = encoding.Orientation > 0 ? OrientationSegment(encoding.Orientation) : encoding.Exif;
    if (!exif.empty())
        jpeg_write_marker(
            &info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size()));
    const std::size_t rowSize = static_cast<std::size_t>(encoding.Width) * components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&samples[info.next_scanline * rowSize]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A file of the wavy picture, seeded by its size.
inline std::vector<std::uint8_t> EncodeJpeg(const TJpegEncoding& encoding)
{
    const int components = InputComponents(encoding.Space);
    return EncodeJpeg(encoding,
        WavySamples(encoding.Width, encoding.Height, components,
            static_cast<unsigned>(encoding.Width * 31 + encoding.Height)),
        components);
}

// A file of the given picture, at its size (the encoding's is not used).
inline std::vector<std::uint8_t> EncodeJpeg(const TBitmap24& picture, TJpegEncoding encoding = {})
{
    encoding.Width = picture.Width();
    encoding.Height = picture.Height();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.Width()) * picture.Height() * 3);
    std::size_t at = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x, at += 3) {
            const std::uint8_t* bgr = picture.Row(y) + std::ptrdiff_t(3) * x;
            rgb[at] = bgr[2];
            rgb[at + 1] = bgr[1];
            rgb[at + 2] = bgr[0];
        }
    return EncodeJpeg(encoding, rgb, 3);
}

} // namespace lumivane::test
