#!/usr/bin/env bash
# End to end on the real Lumivane.exe under Wine: the mouse wheel over the
# frame (xdotool buttons 4 and 5, a notch away from and toward the user) and
# files and folders dropped onto it (lumivane-post drop, which hands the frame
# a drop as the shell does after a drag from Explorer). Every wait polls the
# screen for the picture it expects. Screenshots stay in build/e2e/input/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/env.sh"
source "$here/common.bash"
e2e_begin input Lumivane.exe lumivane-post.exe

# wait_shot SHOT X Y RRGGBB: screenshots until that pixel shows the colour,
# for at most 10 s; the last screenshot stays as SHOT.
wait_shot() {
  for _ in $(seq 50); do
    shot "$1"
    near "$@" 2>/dev/null && return 0
    sleep 0.2
  done
  near "$@"
}
wheel() { xdotool mousemove 120 120 click "$1"; } # 5: toward the user, 4: away
drop() { wine_run "$bin/lumivane-post.exe" drop "$(winpath "$1")" || fail "the frame takes the drop of $1"; }
frames() { xdotool search --onlyvisible --name '^Lumivane$' 2>/dev/null || true; }

# Pictures in flat colours, so one pixel tells which one is shown.
pics=$work/pictures
album=$work/album
mkdir -p "$pics" "$album" "$work/empty" "$work/broken"
convert -size 800x600 xc:'#C83232' "$pics/a.jpg"   # 240 x 180 at (0, 30)
convert -size 600x800 xc:'#3250C8' "$pics/b.bmp"   # 180 x 240 at (30, 0)
convert -size 500x500 xc:'#32B450' "$pics/c.jpg"   # 240 x 240
# In the folder list's order (without regard to case) p.jpg comes before
# Q.bmp, though not in code-point order.
convert -size 600x800 xc:'#B432B4' "$album/p.jpg"
convert -size 800x600 xc:'#E6D232' "$album/Q.bmp"
echo "no picture" >"$album/readme.txt"
echo "no picture" >"$work/empty/only.txt"
echo "plain text, renamed" >"$work/broken/x.jpg"

(cd "$work" && wine_run "$bin/Lumivane.exe" >/dev/null 2>&1) &
frame=$(wait_for_window '^Lumivane$') || { fail "the frame appears"; exit 1; }

drop "$pics/a.jpg"
check "a dropped picture file is shown" wait_shot dropped-file 120 120 C83232
check "  fitted as Open fits it: 240 x 180 at (0, 30)" near dropped-file 120 15 010000 0

wheel 5
check "a notch toward the user shows the next picture" wait_shot wheel-next 120 15 3250C8
check "  the next one, fitted: 180 x 240 at (30, 0)" near wheel-next 15 120 010000 0
wheel 5
check "another notch: the one after" wait_shot wheel-next2 15 120 32B450
wheel 4
check "a notch away from the user shows the previous picture" wait_shot wheel-before 120 15 3250C8
wheel 4
check "another notch away: the one before" wait_shot wheel-before2 120 120 C83232
wheel 4
check "away from the first: the last one" wait_shot wheel-wrap 15 120 32B450

drop "$album"
check "a dropped folder shows its first picture in the folder list's order" \
  wait_shot dropped-folder 120 120 B432B4
check "  fitted: 180 x 240 at (30, 0)" near dropped-folder 15 120 010000 0
wheel 5
check "the dropped folder is the one stepped through" wait_shot folder-next 120 120 E6D232

# What a drop changes is done before the notch that follows it is taken
# (posted messages come before input), so the notch shows whether the drop
# changed the current picture.
drop "$work/empty"
wheel 4
check "a folder without pictures changes nothing: the notch steps from Q.bmp" \
  wait_shot empty-folder 120 120 B432B4
drop "$album/readme.txt"
wheel 4
check "a dropped file that is no picture becomes the current one: the notch steps back from it" \
  wait_shot not-a-picture 120 120 E6D232

# A picture that cannot be read: the message box, and the frame goes on.
drop "$work/broken/x.jpg"
box=""
for _ in $(seq 50); do
  box=$(frames | grep -vx "$frame" | head -1 || true)
  [ -n "$box" ] && break
  sleep 0.2
done
check "a dropped picture that fails shows the message box" test -n "$box"
if [ -n "$box" ]; then
  shot failed-box
  xdotool windowfocus --sync "$box" key Return
  for _ in $(seq 50); do [ "$(frames | grep -cvx "$frame" || true)" -eq 0 ] && break; sleep 0.2; done
  check "  the box closes with its OK button" test "$(frames | grep -cvx "$frame" || true)" -eq 0
fi
check "  the frame keeps its picture" wait_shot after-box 120 120 E6D232
drop "$pics/b.bmp"
check "  and goes on: the next drop is shown" wait_shot after-box-drop 120 15 3250C8

echo "screenshots in $work"
finish_checks input
