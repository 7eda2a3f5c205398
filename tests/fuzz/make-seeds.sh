#!/usr/bin/env bash
# Writes the seed corpora of the command-line and menu fuzz targets and the turned
# pictures of the streamed resampler's (tests/fuzz/seeds/NAME, one input a file);
# the picture targets take tests/data too. Needs exiftool (libimage-exiftool-perl).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

seed() { # NAME FILE TEXT
  mkdir -p "$here/seeds/$1"
  printf '%s' "$3" >"$here/seeds/$1/$2"
}

rm -rf "$here/seeds/fuzz-commandline" "$here/seeds/fuzz-menu" "$here/seeds/fuzz-stream"
# Command lines as a frame is started with them: plain, restoring, a picture
# opened with it, the positional form with a quoted path, hexadecimal numbers.
seed fuzz-commandline plain 'Lumivane.exe'
seed fuzz-commandline restore '"C:\Program Files\Lumivane\Lumivane.exe" auto'
seed fuzz-commandline open '"C:\Program Files\Lumivane\Lumivane.exe" "C:\写真\a b.jpg"'
seed fuzz-commandline positional 'Lumivane.exe auto 100 -20 320 5000 1 0 1 "C:\写真\  a.jpg"'
seed fuzz-commandline numbers 'x auto $7FFFFFFF 0x10 -2147483648 +12 X1f 2147483648 " 7"'
seed fuzz-commandline quotes $'a"b c"d ""\t"unclosed \x01 end'

# The frame's own menu, and lines with every option and nesting.
mkdir -p "$here/seeds/fuzz-menu"
cp "$root/res/PopupMenu1.menu" "$here/seeds/fuzz-menu/PopupMenu1.menu"
seed fuzz-menu options $'# c\r\npmA "開く..." Tag=-5 Checked AutoCheck Hidden ShortCut=Shift+Alt+Ctrl+0 OnClick=pmAClick\r\n  pmB "-"\r\n    pmC "" Tag=9223372036854775807\r\n'
seed fuzz-menu shortcut 'Ctrl+Shift+Alt+Z'
seed fuzz-menu broken $'pmA "x"\n   pmB "y" Tag=1x ShortCut=Ctrl+\n'

# The photo on its side in the orientations tests/data has not (6 and 8 are there),
# so every way of turning meets the streamed path and is compared with the plain one.
mkdir -p "$here/seeds/fuzz-stream"
for orientation in 2 3 4 5 7; do
  exiftool -q -n -Orientation=$orientation -o "$here/seeds/fuzz-stream/exif-turned-$orientation.jpg" \
    "$root/tests/data/exif-turned-6.jpg"
done

# Pictures with restart markers, one interval per MCU row and one every 2 MCUs, so
# bands that start at an interval meet the plain path too.
convert -seed 3 -size 48x160 plasma:fractal ppm:- >"$here/seeds/restart.ppm"
cjpeg -quality 85 -restart 1 "$here/seeds/restart.ppm" >"$here/seeds/fuzz-stream/restart-every-row.jpg"
cjpeg -quality 85 -restart 2B "$here/seeds/restart.ppm" >"$here/seeds/fuzz-stream/restart-every-2-mcus.jpg"
rm "$here/seeds/restart.ppm"

# Pictures without restart markers whose data spans several pieces of the entropy
# scan (1 KB each at least): each sampling, optimised tables, quality 95.
rm -rf "$here/seeds/fuzz-scan"
mkdir -p "$here/seeds/fuzz-scan"
convert -seed 5 -size 120x96 plasma:fractal -attenuate 0.4 +noise Gaussian ppm:- >"$here/seeds/scan.ppm"
cjpeg -quality 90 "$here/seeds/scan.ppm" >"$here/seeds/fuzz-scan/sampling-420.jpg"
cjpeg -quality 95 -sample 2x1 "$here/seeds/scan.ppm" >"$here/seeds/fuzz-scan/sampling-422-q95.jpg"
cjpeg -quality 90 -sample 1x1 "$here/seeds/scan.ppm" >"$here/seeds/fuzz-scan/sampling-444.jpg"
cjpeg -quality 90 -sample 1x2 "$here/seeds/scan.ppm" >"$here/seeds/fuzz-scan/sampling-440.jpg"
cjpeg -quality 90 -optimize "$here/seeds/scan.ppm" >"$here/seeds/fuzz-scan/optimised.jpg"
rm "$here/seeds/scan.ppm"
