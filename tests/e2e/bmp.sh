#!/usr/bin/env bash
# End to end on the real Lumivane.exe under Wine: BMP files in each way rows are
# stored (24-bit bottom-up as most writers store them, the same rows top-down, RLE8,
# and 4-bit with a palette, which ImageMagick picks for three colours) all stand the
# right way up, each read a piece at a time and streamed into the resampler.
# Screenshots stay in build/e2e/bmp/ for a look.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin bmp Lumivane.exe lumivane-post.exe

# 80 x 60: red top left, green bottom left, blue right; fitted 240 x 180 at (0, 30).
pics=$work/pictures
mkdir -p "$pics"
convert -size 40x30 xc:'#C83232' -size 40x30 xc:'#32B432' -append \
  -size 40x60 xc:'#3250C8' +append "$pics/source.ppm"
convert "$pics/source.ppm" -type TrueColor "BMP3:$pics/a-bottom-up.bmp"
python3 "$LUMIVANE_ROOT/tools/bench/bmp.py" topdown "$pics/a-bottom-up.bmp" "$pics/b-top-down.bmp"
convert "$pics/source.ppm" -type Palette -compress RLE "BMP3:$pics/c-rle8.bmp"
convert "$pics/source.ppm" -type Palette -compress None "BMP3:$pics/d-palette4.bmp"
rm "$pics/source.ppm"

upright() {
  near "$1" 60 75 C83232 && near "$1" 60 165 32B432 && near "$1" 180 120 3250C8 &&
    near "$1" 120 15 010000 0 && near "$1" 120 225 010000 0
}
post() { wine_run "$bin/lumivane-post.exe" command "$1" >/dev/null 2>&1; }

wine_run "$bin/Lumivane.exe" "$(winpath "$pics/a-bottom-up.bmp")" >/dev/null 2>&1 &
frame_job=$!
wait_for_window '^Lumivane$' >/dev/null || { fail "the frame appears"; exit 1; }
check "a bottom-up 24-bit BMP stands upright: 240 x 180 at (0, 30), red above green" \
  shows bottom-up upright bottom-up
post pmNext
check "the same rows stored top-down stand upright" shows top-down upright top-down
post pmNext
check "an RLE8 BMP stands upright" shows rle8 upright rle8
post pmNext
check "a 4-bit BMP with a palette stands upright" shows palette upright palette

post pmExit
check "終了 ends the program" wait_until 10 gone "$frame_job"

echo "screenshots in $work"
finish_checks bmp
