#!/usr/bin/env bash
# End to end on the real Lumivane.exe under Wine: the mouse wheel over the
# frame (xdotool buttons 4 and 5, a notch away from and toward the user),
# files and folders dropped onto it (lumivane-post drop, which hands the frame
# a drop as the shell does after a drag from Explorer), and real drags with
# the mouse from a drag source on the X display (drag-source.py, over XDND,
# which Wine turns into the same drop). Every wait polls for what it expects.
# Screenshots stay in build/e2e/input/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin input Lumivane.exe lumivane-post.exe

wheel() { xdotool mousemove 120 120 click "$1"; } # 5: toward the user, 4: away
drop() { wine_run "$bin/lumivane-post.exe" drop "$(winpath "$1")" || fail "the frame takes the drop of $1"; }
# Every shown window titled Lumivane: the frame and any box it opens.
lumivane_windows() { shown_windows '^Lumivane$' || true; }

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
check "a dropped picture file is shown" shows dropped-file near dropped-file 120 120 C83232
check "  fitted as Open fits it: 240 x 180 at (0, 30)" near dropped-file 120 15 010000 0

wheel 5
check "a notch toward the user shows the next picture" shows wheel-next near wheel-next 120 15 3250C8
check "  the next one, fitted: 180 x 240 at (30, 0)" near wheel-next 15 120 010000 0
wheel 5
check "another notch: the one after" shows wheel-next2 near wheel-next2 15 120 32B450
wheel 4
check "a notch away from the user shows the previous picture" shows wheel-before near wheel-before 120 15 3250C8
wheel 4
check "another notch away: the one before" shows wheel-before2 near wheel-before2 120 120 C83232
wheel 4
check "away from the first: the last one" shows wheel-wrap near wheel-wrap 15 120 32B450

drop "$album"
check "a dropped folder shows its first picture in the folder list's order" \
  shows dropped-folder near dropped-folder 120 120 B432B4
check "  fitted: 180 x 240 at (30, 0)" near dropped-folder 15 120 010000 0
wheel 5
check "the dropped folder is the one stepped through" shows folder-next near folder-next 120 120 E6D232

# What a drop changes is done before the notch that follows it is taken
# (posted messages come before input), so the notch shows whether the drop
# changed the current picture.
drop "$work/empty"
wheel 4
check "a folder without pictures changes nothing: the notch steps from Q.bmp" \
  shows empty-folder near empty-folder 120 120 B432B4
drop "$album/readme.txt"
wheel 4
check "a dropped file that is no picture becomes the current one: the notch steps back from it" \
  shows not-a-picture near not-a-picture 120 120 E6D232

# A picture that cannot be read: the message box, and the frame goes on.
drop "$work/broken/x.jpg"
# The box is the window of the program's title that is not the frame.
find_box() { box=$(lumivane_windows | grep -vx "$frame" | head -1 || true); [ -n "$box" ]; }
no_box() { [ "$(lumivane_windows | grep -cvx "$frame" || true)" -eq 0 ]; }
box=""
wait_until 10 find_box || true
check "a dropped picture that fails shows the message box" test -n "$box"
if [ -n "$box" ]; then
  shot failed-box
  xdotool windowfocus --sync "$box" key Return
  check "  the box closes with its OK button" wait_until 10 no_box
fi
check "  the frame keeps its picture" shows after-box near after-box 120 120 E6D232
drop "$pics/b.bmp"
check "  and goes on: the next drop is shown" shows after-box-drop near after-box-drop 120 15 3250C8

# A real drag: the left button pressed on a drag source's window at (600,
# 100), moved until the drag begins, then onto the frame until the frame
# takes the drop (Wine answers the drag source for it), and released there.
drag_line() { # WORD: waits for that line from the drag source, at most 10 s
  wait_until 10 grep -qx "$1" "$work/drag.log" && return 0
  echo "    the drag source never said $1" >&2
  sed 's/^/    /' "$work/drag.err" >&2
  return 1
}
real_drag() { # PATH
  # Emptied before the source starts, or the wait could read the last drag's lines.
  : >"$work/drag.log"
  : >"$work/drag.err"
  NO_AT_BRIDGE=1 "$here/drag-source.py" 600 100 "$1" >"$work/drag.log" 2>"$work/drag.err" &
  local source=$! x status=0
  drag_line ready || status=1
  if [ $status -eq 0 ]; then
    xdotool mousemove 660 160 mousedown 1
    for x in 650 640 630 620 610; do
      grep -qx begin "$work/drag.log" && break
      xdotool mousemove "$x" 160
      sleep 0.1
    done
    drag_line begin || status=1
    for _ in $(seq 50); do
      [ $status -eq 0 ] || break
      grep -qx accepted "$work/drag.log" && break
      xdotool mousemove 400 150 mousemove 130 125 mousemove 120 120
      sleep 0.1
    done
    [ $status -eq 0 ] && drag_line accepted || status=1
    xdotool mouseup 1
    drag_line end || status=1
  fi
  kill "$source" 2>/dev/null || true
  wait "$source" 2>/dev/null || true
  return $status
}
check "a folder dragged with the mouse from a drag source is taken by the frame" real_drag "$album"
check "  and shows its first picture" shows dragged-folder near dragged-folder 120 120 B432B4
check "a file dragged with the mouse is taken by the frame" real_drag "$pics/c.jpg"
check "  and shown" shows dragged-file near dragged-file 15 120 32B450

echo "screenshots in $work"
finish_checks input
