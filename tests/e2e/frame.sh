#!/usr/bin/env bash
# End to end on the real Lumivane.exe under Wine, driven as a person drives it
# (xdotool: right clicks, menu keys, typing into the open dialog, dragging) and
# checked on screenshots and with xwininfo. A coloured window of our own lies
# below the frame, so the see-through background and its click-through show.
# Screenshots stay in build/e2e/frame/ for a look.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin frame Lumivane.exe lumivane-post.exe

is_geometry() { local got; got=$(geometry "$1"); [ "$got" = "$2" ] || { echo "    geometry $got, not $2" >&2; return 1; }; }
visible_windows() { xwininfo -root -children | grep -c 'lumivane.exe' || true; }
more_windows_than() { [ "$(visible_windows)" -gt "$1" ]; }
# settled X Y: the frame has handled every input sent so far: a right click
# there opens its menu only after what came before it, and Escape closes it.
# What did not happen (a frame that stays put, a click not passed on) is
# checked after this.
settled() {
  open_menu "$1" "$2" || return 1
  xdotool key Escape
  wait_until 10 no_menu_shown
}
drag() { # from X1 Y1 to X2 Y2 with the left button, through the middle
  xdotool mousemove --sync "$1" "$2" mousedown 1
  xdotool mousemove --sync $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 ))
  xdotool mousemove --sync "$3" "$4" mouseup 1
  settled "$3" "$4"
}
# The frame is at that geometry within 10 s.
moves_to() { wait_until 10 is_geometry "$1" "$2" 2>/dev/null || is_geometry "$1" "$2"; }
# The input focus is on a window of the program other than the frame.
dialog_focused() {
  local id
  id=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [ "$id" != "$frame" ] && xprop -id "$id" WM_CLASS 2>/dev/null | grep -qi '"lumivane.exe"'
}

# Pictures in flat colours, so one pixel tells which one is shown.
pics=$work/pictures
mkdir -p "$pics"
convert -size 800x600 xc:'#C83232' "$pics/a.jpg"   # 240 x 180 at (0, 30)
convert -size 600x800 xc:'#3250C8' "$pics/b.bmp"   # 180 x 240 at (30, 0)
pics_windows=$(echo "$pics" | sed 's|/|\\|g')

# A magenta window below everything, logging the clicks it receives.
clicks=$work/clicks.log
: >"$clicks"
clicks_windows=$(winpath "$clicks")
wine_run "$bin/lumivane-post.exe" target 0 0 600 600 FF00FF "$clicks_windows" >/dev/null 2>&1 &
target=$(wait_for_window '^target$') || { fail "the window below appears"; exit 1; }

(cd "$pics" && wine_run "$bin/Lumivane.exe" >/dev/null 2>&1) &
frame_job=$!
frame=$(wait_for_window '^Lumivane$') || { fail "the frame appears"; exit 1; }

# The plain start: borderless 240 x 240 at the top-left corner, the
# placeholder centred on the colour-1 background, the raised bevel.
check "the frame is 240 x 240 at (0, 0)" is_geometry "$frame" "0 0 240 240"
read -r l t w h layered _ < <(wine_run "$bin/lumivane-post.exe" info | tr -d '\r')
check "the window itself is 240 x 240 at (0, 0), not layered" test "$l $t $w $h $layered" = "0 0 240 240 0"
shot_when start near start 119 115 009696
check "background is colour value 1" near start 50 50 010000 0
check "bevel: highlight outside on top, shadow outside at the bottom" \
  every near start 120 0 FFFFFF 0 -- near start 120 239 A0A0A0 40
check "placeholder centred: red band" near start 113 103 DC2828
check "placeholder centred: teal middle" near start 119 115 009696
check "placeholder centred: green lower left" near start 110 122 28AA46
check "placeholder centred: yellow lower right" near start 128 122 F0D228
check "placeholder's black is keyed out to the background" near start 80 99 010000 0

# A right click opens the menu (look at menu.png: Japanese captions).
before=$(visible_windows)
open_menu 120 120 || true
shot_when menu near menu 125 160 FFFFFF 20
check "a right click opens the context menu" test "$(visible_windows)" -gt "$before"
check "the menu is drawn where it was opened" near menu 125 160 FFFFFF 20
xdotool key Escape
check "Escape closes the menu" wait_until 10 no_menu_shown

# Open a picture with the dialog, typing its path as a person would.
before=$(visible_windows)
choose 120 120 pmOpen
check "開く... opens the dialog" wait_until 10 more_windows_than "$before"
# Typed keys go to the dialog once it has the input focus.
check "the dialog has the input focus" wait_until 10 dialog_focused
shot dialog
xdotool type --delay 15 "Z:$pics_windows\\a.jpg"
xdotool key Return
shot_when opened near opened 120 120 C83232
check "the opened picture is fitted: 240 x 180 at (0, 30)" \
  every near opened 120 120 C83232 -- near opened 120 15 010000 0 -- near opened 120 33 C83232

# Ctrl+N steps to the next file of the folder.
xdotool windowfocus --sync "$frame"
xdotool key ctrl+n
shot_when next near next 120 15 3250C8
check "Ctrl+N shows the next file: 180 x 240 at (30, 0)" \
  every near next 120 15 3250C8 -- near next 15 120 010000 0
xdotool key ctrl+b
shot_when before near before 120 33 C83232
check "Ctrl+B goes back" near before 120 33 C83232

# Dragging: a press without movement does nothing, a drag moves the frame.
xdotool mousemove 120 120 click 1
settled 120 120
check "a click does not move the frame" is_geometry "$frame" "0 0 240 240"
drag 120 120 220 170
check "a left drag moves the unlocked frame" moves_to "$frame" "100 50 240 240"

# Locked, the frame stays put.
choose 220 170 pmLock
drag 220 170 320 270
check "a locked frame does not move" is_geometry "$frame" "100 50 240 240"

# Locked with the frame still shown, a click on the background stays ours.
xdotool mousemove 220 65 click 1
settled 220 170
check "the shown background takes its own clicks" test ! -s "$clicks"

# Hide the frame: locked and hidden, the background is see-through and lets
# clicks through to the window below.
choose 220 170 pmFrame
shot_when seethrough near seethrough 220 65 FF00FF 0
read -r l t w h layered key flags < <(wine_run "$bin/lumivane-post.exe" info | tr -d '\r')
check "see-through: layered with colour key 000001 (RGB 1, 0, 0)" test "$layered $key $flags" = "1 000001 1"
check "see-through: the window below shows around the picture" near seethrough 220 65 FF00FF 0
check "see-through: the bevel is gone as well" near seethrough 100 60 FF00FF 0
check "see-through: the picture stays" near seethrough 220 170 C83232
xdotool mousemove 220 65 click 1
check "see-through: a click on the former background reaches the window below" \
  wait_until 10 grep -q '^click 220 65' "$clicks"

# Unlock: the background comes back at once.
choose 220 170 pmLock
shot_when unlocked near unlocked 220 65 010000 0
check "unlocking brings the black background back" near unlocked 220 65 010000 0

# Size 480 keeps the centre (220, 170): (-20, -70).
choose 220 170 pmSize4
check "a size change keeps the centre" moves_to "$frame" "-20 -70 480 480"
shot_when size480 near size480 220 345 C83232
# 480 x 360 at (0, 60) of the frame: the screen rows -10 to 349.
check "the picture is fitted to the new size" every near size480 220 345 C83232 -- near size480 220 380 010000 0

choose 220 170 pmExit
check "終了 ends the program" wait_until 10 gone "$frame_job"

echo "screenshots in $work"
finish_checks frame
