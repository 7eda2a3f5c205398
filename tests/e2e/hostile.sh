#!/usr/bin/env bash
# End to end: the real Lumivane.exe used as a careless or hostile user uses
# it: hand-written positional command lines over a folder whose one ".jpg" is
# broken, the context menu held open across a tick, 500 wheel notches and a
# drop over a broken picture's box, twenty broken slots, pictures named like
# devices, a flood of Ctrl+N, and ten session cycles. Message boxes are told from the
# frame by their shape: both carry the title "Lumivane", but only the frame
# is square. Screenshots stay in build/e2e/hostile/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin hostile Lumivane.exe lumivane-post.exe
exe=$bin/Lumivane.exe

has_frame() { [ "$(frame_count)" -ge 1 ]; }
no_box() { [ "$(box_count)" -eq 0 ]; }
# The most boxes seen at once while polling for SECONDS.
most_boxes() {
  local most=0 n
  for _ in $(seq $(($1 * 10))); do
    n=$(box_count)
    [ "$n" -gt "$most" ] && most=$n
    sleep 0.1
  done
  echo "$most"
}
# Answers the first box shown with its default button, as Return does.
answer_box() {
  local id
  id=$(box_ids | head -1)
  [ -n "$id" ] || return 1
  xdotool windowfocus --sync "$id" key Return
}

pics=$work/pictures
mkdir -p "$pics"
printf 'This is a text file with a picture'"'"'s name.\n' >"$pics/broken.jpg"
convert -size 300x300 xc:'#32C850' "$pics/good.jpg" # fills a 240 frame
broken=$(winpath "$pics/broken.jpg")

# A slideshow every 10 ms that starts on the broken picture: its box is open
# while the timer ticks, and a tick that stepped would add a box at every
# pass over the folder.
wine_bg "$exe" auto 0 0 240 10 0 0 0 "$broken"
check "the broken start picture shows a box" wait_until 20 has_box
most=$(most_boxes 4)
check "no more than one box while nobody answers (saw $most)" test "$most" -le 1
shot one-box
answer_box
check "after OK the slideshow goes on to the good picture" shows going-on near going-on 120 120 32C850
most=$(most_boxes 2)
check "still one box at a time as the slideshow passes the broken picture (saw $most)" \
  test "$most" -le 1
kill_all

# A five-second slideshow whose next picture is the broken one, with the
# context menu open across a tick: the tick does not step, so no box opens
# inside the menu's loop; once the menu is closed, the next tick steps onto
# the broken picture and its box can be answered.
wine_bg "$exe" auto 0 0 240 5000 0 0 0 "$(winpath "$pics/good.jpg")"
check "the slideshow frame shows the good picture" shows menu-start near menu-start 120 120 32C850
xdotool mousemove 120 120 click 3
check "a right click opens the menu" shows menu-open near menu-open 250 130 FFFFFF
most=$(most_boxes 7)
shot menu-across-a-tick
check "no box while the menu is open across a tick (saw $most)" test "$most" -eq 0
check "the menu is still open" shows menu-still-open near menu-still-open 250 130 FFFFFF
xdotool key Escape
check "after the menu, a tick steps onto the broken picture and shows its box" wait_until 12 has_box
shot menu-then-box
answer_box
check "the box closes with OK" wait_until 5 no_box
kill_all

# Locked with the frame hidden, a start whose picture fails: after the box,
# the background around the (missing) picture is see-through over a
# coloured window below.
wine_bg "$bin/lumivane-post.exe" target 0 0 600 600 FF00FF "$(winpath "$work/clicks.log")"
wait_for_window '^target$' >/dev/null || fail "the window below appears"
wine_bg "$exe" auto 0 0 240 0 0 1 1 "$broken"
check "the broken picture of a see-through start shows a box" wait_until 20 has_box
answer_box
check "the frame appears after OK" wait_until 10 has_frame
check "its background lets the window below show through" shows seethrough near seethrough 20 20 FF00FF 0
read -r _ _ _ _ layered key flags < <(wine_run "$bin/lumivane-post.exe" info | tr -d '\r')
check "the frame is layered with colour key 000001" test "$layered $key $flags" = "1 000001 1"
kill_all

# A box raised at start-up is answered from the keyboard, as a person
# answers it: Return, with no window given the focus first. A frame started
# on a broken picture is on screen while its box is open. At a logon with
# slots 1 and 3 good and slot 2 broken, the frame of slot 3 appears after
# slot 2's box and does not take the activation from it, so Return still
# answers the box; afterwards all three frames are there.
wine_bg "$exe" auto 300 0 240 0 0 0 0 "$broken"
check "a start on a broken picture shows a box" wait_until 20 has_box
check "and its frame meanwhile" wait_frames 1
shot start-box
xdotool key Return
check "Return answers the box" wait_until 5 no_box
kill_all
{
  reg_header
  reg_slot 1 0 0 240 "$(winpath "$pics/good.jpg")"
  reg_slot 2 300 0 240 "$broken"
  reg_slot 3 600 0 240 "$(winpath "$pics/good.jpg")"
} >"$work/one-broken-slot.reg"
reg_import "$work/one-broken-slot.reg"
wine_bg "$exe" auto
check "the broken slot shows a box" wait_until 20 has_box
check "while all three frames are shown" wait_frames 3
shot logon-box
xdotool key Return
check "Return answers the box" wait_until 5 no_box
check "the three frames stay" wait_frames 3
kill_all

# Twenty slots, each a key without values, and the logon's start: twenty
# reports, shown one box at a time (each opens after the one before has been
# answered), every slot removed, and one plain frame.
{
  reg_header
  for n in $(seq 20); do reg_key "HKEY_CURRENT_USER\\Software\\Lumivane\\$n"; done
} >"$work/broken-slots.reg"
reg_import "$work/broken-slots.reg"
window_gone() { ! shown_windows '^Lumivane$' | grep -qx "$1"; }
plain_frame() { [ "$(frames)" = "0 0 240 240" ]; }
check "twenty slot keys are in place" test "$(slot_count)" -eq 20
wine_bg "$exe" auto
check "the first broken slot shows a box" wait_until 20 has_box
most=$(most_boxes 2)
shot broken-slots
check "one box at a time while nobody answers (saw $most)" test "$most" -le 1
answered=0 most=0
while [ "$answered" -lt 25 ] && wait_until 5 has_box; do
  ids=$(box_ids)
  n=$(echo "$ids" | wc -l)
  [ "$n" -gt "$most" ] && most=$n
  id=$(echo "$ids" | head -1)
  xdotool windowfocus --sync "$id" key Return
  answered=$((answered + 1))
  wait_until 5 window_gone "$id" || break
done
check "one box at a time as they are answered (saw $most)" test "$most" -le 1
check "twenty boxes were answered (answered $answered)" test "$answered" -eq 20
check "every slot is removed" test "$(slot_count)" -eq 0
check "one plain frame is shown" wait_until 10 plain_frame
shot slots-answered
kill_all

# 500 quick wheel notches over a folder with one broken picture (p5.jpg):
# the notch that lands on it raises its box, and the notches that follow it
# take no step while the box is open, so there is one box at most. Over the
# box, a right click opens no menu and a dropped broken picture adds no box;
# once the box is answered, one notch steps on to p6.bmp (blue).
wheel=$work/wheel
mkdir -p "$wheel"
convert -size 8x8 xc:'#C83232' "$wheel/p0.bmp"
for i in 1 2 3 4 7 8 9; do convert -size 8x8 xc:'#32C850' "$wheel/p$i.bmp"; done
printf 'This is a text file with a picture'"'"'s name.\n' >"$wheel/p5.jpg"
convert -size 8x8 xc:'#3250C8' "$wheel/p6.bmp"
wine_bg "$exe" "$(winpath "$wheel/p0.bmp")"
wait_for_window '^Lumivane$' >/dev/null || fail "the wheel frame appears"
check "the first picture is shown" shows wheel-start near wheel-start 120 120 C83232
xdotool mousemove 120 120
xdotool click --repeat 500 --delay 1 5 &
notches=$!
most=0
until gone "$notches"; do
  n=$(box_count)
  [ "$n" -gt "$most" ] && most=$n
done
wait "$notches"
n=$(most_boxes 2)
[ "$n" -gt "$most" ] && most=$n
check "500 notches: one box at most (saw $most)" test "$most" -le 1
check "the broken picture's box is open" has_box
shot wheel-box
xdotool mousemove 120 120 click 3
menus=0
for _ in $(seq 10); do
  menu_shown && menus=1
  sleep 0.1
done
check "a right click over the box opens no menu" test "$menus" -eq 0
wine_run "$bin/lumivane-post.exe" drop "$(winpath "$wheel/p5.jpg")" >/dev/null 2>&1
most=$(most_boxes 2)
check "a broken picture dropped meanwhile adds no box (saw $most)" test "$most" -le 1
answer_box
check "the box closes with OK" wait_until 5 no_box
xdotool mousemove 120 120 click 5
check "then one notch steps on to p6.bmp" shows wheel-after near wheel-after 120 120 3250C8
kill_all

# Real picture files named like devices, in a folder with a.jpg (green) and
# b.jpg (red): Windows, and Wine, open the device for such a name in any
# folder (com1.jpg is the serial port, /dev/ttyS0 under Wine, which a read
# waits on for good), so the frame takes them for files that are not there.
# The folder list reads a.jpg, aux.jpg, b.jpg, com1.jpg, com1.tar.jpg: Ctrl+N
# from b.jpg steps onto the last two without a box or a change, and the frame
# goes on answering: the next press wraps round to a.jpg, the menu opens.
devices=$work/devices
mkdir -p "$devices"
convert -size 300x300 xc:'#32C850' "$devices/a.jpg"
convert -size 300x300 xc:'#C83232' "$devices/b.jpg"
for name in com1.jpg aux.jpg com1.tar.jpg; do convert -size 300x300 xc:'#3250C8' "$devices/$name"; done
wine_bg "$exe" "$(winpath "$devices/b.jpg")"
frame=$(wait_for_window '^Lumivane$') || fail "the frame over the device names appears"
check "b.jpg is shown" shows devices-b near devices-b 120 120 C83232
xdotool mousemove 120 120 click 1
xdotool windowfocus --sync "$frame"
xdotool key ctrl+n
most=$(most_boxes 2)
check "Ctrl+N onto com1.jpg: no box (saw $most)" test "$most" -eq 0
xdotool key ctrl+n
most=$(most_boxes 2)
check "Ctrl+N onto com1.tar.jpg: no box (saw $most)" test "$most" -eq 0
check "the frame still shows b.jpg" shows devices-still-b near devices-still-b 120 120 C83232
xdotool key ctrl+n
check "the next Ctrl+N wraps round to a.jpg" shows devices-a near devices-a 120 120 32C850
xdotool key ctrl+n ctrl+n
check "two more: past aux.jpg to b.jpg" shows devices-b-again near devices-b-again 120 120 C83232
check "the menu opens" open_menu 120 120
xdotool key Escape
kill_all
# Started on such a picture, with a positional command line over one, or
# restored from a slot that names one: a frame at once, and no box.
starts_without_box() { # what ARGUMENT...
  local what=$1
  shift
  wine_bg "$exe" "$@"
  check "$what: a frame appears" wait_frames 1
  most=$(most_boxes 2)
  check "$what: no box (saw $most)" test "$most" -eq 0
  kill_all
}
starts_without_box "com1.jpg as the one argument" "$(winpath "$devices/com1.jpg")"
starts_without_box "aux.jpg on a positional command line" \
  auto 0 0 240 0 0 0 0 "$(winpath "$devices/aux.jpg")"
{
  reg_header
  reg_slot 1 40 40 240 "$(winpath "$devices/com1.tar.jpg")"
} >"$work/device-slot.reg"
reg_import "$work/device-slot.reg"
starts_without_box "a slot whose picture is com1.tar.jpg" auto
check "the slot is taken" test "$(slot_count)" -eq 0

# 300 quick Ctrl+N over a folder of 300 pictures: every press is one step,
# none lost and none doubled. All are green but the first (red) and the 151st
# (blue), so 150 presses land on blue and 150 more wrap round to red.
flood=$work/flood
mkdir -p "$flood"
convert -size 8x8 xc:'#32C850' "$flood/green.bmp"
for i in $(seq -w 0 299); do cp "$flood/green.bmp" "$flood/p$i.bmp"; done
rm "$flood/green.bmp"
convert -size 8x8 xc:'#C83232' "$flood/p000.bmp"
convert -size 8x8 xc:'#3250C8' "$flood/p150.bmp"
wine_bg "$exe" "$(winpath "$flood/p000.bmp")"
frame=$(wait_for_window '^Lumivane$') || fail "the flooded frame appears"
check "the first picture is shown" shows flood-start near flood-start 120 120 C83232
# A click makes the frame the active window; Wine hands keys to it only then.
xdotool mousemove 120 120 click 1
xdotool windowfocus --sync "$frame"
presses() { xdotool key --delay 2 $(printf 'ctrl+n %.0s' $(seq "$1")); }
presses 150
check "150 presses: the 151st picture" shows flood-150 near flood-150 120 120 3250C8
presses 150
check "150 more: round to the first" shows flood-300 near flood-300 120 120 C83232
kill_all

# Ten session ends and logons with five frames: never a frame lost or
# doubled, each back at its place with its size.
five=""
for i in 1 2 3 4 5; do
  wine_bg "$exe" auto $((i * 150)) $((i * 90)) 160 0 0 0 0
  five+="$((i * 150)) $((i * 90)) 160 160"$'\n'
done
five=${five%$'\n'}
check "five frames start" wait_until 30 frame_count_is 5
restored_five() { [ "$(frame_count)" -ge 5 ] && [ "$(slot_count)" -eq 0 ]; }
lost=0
for cycle in $(seq 10); do
  wine_run wineboot -e -s >/dev/null 2>&1 || fail "cycle $cycle: a frame refused the session end"
  wineserver -w
  [ "$(slot_count)" -eq 5 ] || { fail "cycle $cycle: $(slot_count) slots, not 5"; lost=1; }
  armed || { fail "cycle $cycle: the Run entry is not armed"; lost=1; }
  wine_run wineboot >/dev/null 2>&1 || true
  # A frame launched twice would leave a sixth slot at the next session end.
  wait_until 30 restored_five || true
  got=$(frames)
  if [ "$got" != "$five" ]; then
    fail "cycle $cycle: the frames are"$'\n'"$got"
    lost=1
  fi
done
check "ten cycles, five frames each time at their places" test "$lost" -eq 0
shot cycles
# A frame started twice at the last logon would show in one more session end.
wine_run wineboot -e -s >/dev/null 2>&1 || true
wineserver -w
check "a last session end saves five slots" test "$(slot_count)" -eq 5

echo "screenshots in $work"
finish_checks hostile
