#!/usr/bin/env bash
# End to end on the real Lumivane.exe under Wine: a photo stored on its side with
# Exif orientation 6 stands upright as a portrait in the frame, and the same photo
# with a broken orientation value shows as stored. Screenshots stay in
# build/e2e/exif/ for a look.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin exif Lumivane.exe lumivane-post.exe

# 80 x 60 as stored: red top left, green bottom left, blue right. Upright (turned 90
# degrees clockwise) it is 60 x 80: green top left, red top right, blue below.
pics=$work/pictures
mkdir -p "$pics"
cp "$LUMIVANE_ROOT/tests/data/exif-turned-6.jpg" "$pics/turned.jpg"
# The same file with the orientation's value (SHORT 6 in IFD0, big-endian) made 9.
cp "$pics/turned.jpg" "$pics/broken.jpg"
at=$(grep -obUaP '\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06' "$pics/broken.jpg" | head -1 | cut -d: -f1)
printf '\x09' | dd of="$pics/broken.jpg" bs=1 seek=$((at + 9)) conv=notrunc status=none

wine_run "$bin/Lumivane.exe" "$(winpath "$pics/turned.jpg")" >/dev/null 2>&1 &
frame_job=$!
wait_for_window '^Lumivane$' >/dev/null || { fail "the frame appears"; exit 1; }

# Fitted upright into the 240 square: 180 x 240 at (30, 0).
portrait() {
  near turned 75 60 32B432 && near turned 165 60 C83232 && near turned 120 180 3250C8 &&
    near turned 15 120 010000 0 && near turned 225 120 010000 0
}
check "orientation 6 stands upright: 180 x 240 at (30, 0), green and red above blue" shows turned portrait

post() { wine_run "$bin/lumivane-post.exe" command "$1" >/dev/null 2>&1; }
post pmNext
# As stored: 240 x 180 at (0, 30).
landscape() {
  near broken 60 75 C83232 && near broken 60 165 32B432 && near broken 180 120 3250C8 &&
    near broken 120 15 010000 0 && near broken 120 225 010000 0
}
check "a broken orientation shows the picture as stored: 240 x 180 at (0, 30)" shows broken landscape

post pmExit
check "終了 ends the program" wait_until 10 gone "$frame_job"

echo "screenshots in $work"
finish_checks exif
