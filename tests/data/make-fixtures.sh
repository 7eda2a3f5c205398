#!/usr/bin/env bash
# Regenerates the committed picture fixtures and the pixels they are expected to decode to.
# Needs ImageMagick, libjpeg-turbo-progs (cjpeg, djpeg) and exiftool (libimage-exiftool-perl).
# Run from anywhere; the files are small enough to commit, and the tests read only what this
# script leaves behind.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 17 x 11: odd sizes, so the JPEG has partial MCUs and BMP rows need padding.
convert -size 17x11 -seed 7 plasma:red-blue -fill '#20c040' -draw 'rectangle 3,2 8,6' \
  "$work/source.ppm"

# JPEG files from real encoders, and what djpeg decodes them to with the settings a frame
# uses (float IDCT; fancy upsampling and block smoothing are djpeg's defaults; grayscale
# through the one-pass quantiser with 236 colours).
cjpeg -quality 85 -outfile baseline.jpg "$work/source.ppm"
cjpeg -quality 85 -progressive -outfile progressive.jpg "$work/source.ppm"
cjpeg -quality 85 -grayscale -outfile grayscale.jpg "$work/source.ppm"
# ImageMagick hands libjpeg CMYK, which libjpeg stores as YCCK with an Adobe marker.
convert "$work/source.ppm" -colorspace CMYK -quality 85 ycck.jpg
size=$(stat -c %s baseline.jpg)
head -c $((size - 120)) baseline.jpg >truncated.jpg
# Cut after three scans: the missing AC coefficients are where block smoothing shows.
head -c 400 progressive.jpg >progressive-truncated.jpg
printf 'This is a text file with a picture'"'"'s name.\n' >text.jpg
: >empty.jpg
: >empty.bmp
for f in baseline progressive ycck; do djpeg -dct float -ppm -outfile "$f.ppm" "$f.jpg"; done
# djpeg warns about the missing end (exit status 2) and still writes the picture.
for f in truncated progressive-truncated; do
  djpeg -dct float -ppm -outfile "$f.ppm" "$f.jpg" 2>/dev/null || [ $? -eq 2 ]
done
djpeg -dct float -colors 236 -pnm -outfile grayscale.pgm grayscale.jpg

# BMP files from ImageMagick's writer, as a check on our reading of the format that does
# not go through our own test writer; ImageMagick decodes them for the expected pixels.
convert "$work/source.ppm" -colors 12 +dither BMP2:im-core-4bit.bmp
convert "$work/source.ppm" -colors 200 +dither -compress RLE BMP3:im-rle8.bmp
convert "$work/source.ppm" -alpha set -channel A -evaluate set 50% +channel im-v5-argb32.bmp
for f in im-core-4bit im-rle8 im-v5-argb32; do convert "$f.bmp" -alpha off -depth 8 "$f.ppm"; done

# Exif orientation as a real writer (exiftool) records it, in both byte orders: a landscape
# picture stored on its side that stands upright as a portrait with green top left, red top
# right and blue below (orientation 6, "MM"), and the same pixels with orientation 8 ("II").
convert -size 80x60 xc:'#3250C8' -fill '#C83232' -draw 'rectangle 0,0 39,29' \
  -fill '#32B432' -draw 'rectangle 0,30 39,59' "$work/side.ppm"
cjpeg -quality 90 -outfile exif-turned-6.jpg "$work/side.ppm"
cp exif-turned-6.jpg exif-turned-8-ii.jpg
exiftool -q -overwrite_original -n -Orientation=6 exif-turned-6.jpg
exiftool -q -overwrite_original -n -ExifByteOrder=II -Orientation=8 exif-turned-8-ii.jpg
djpeg -dct float -ppm -outfile exif-turned.ppm exif-turned-6.jpg
# Their APP1 segments (the bytes after the length field) seed the Exif reader's fuzzer.
seeds=../fuzz/seeds/fuzz-exif
mkdir -p "$seeds"
for f in exif-turned-6 exif-turned-8-ii; do
  at=$(grep -obUaP 'Exif\x00\x00' "$f.jpg" | head -1 | cut -d: -f1)
  length=$(od -An -tu1 -j $((at - 2)) -N2 "$f.jpg" | awk '{print $1 * 256 + $2 - 2}')
  tail -c +$((at + 1)) "$f.jpg" | head -c "$length" >"$seeds/$f.app1"
done
