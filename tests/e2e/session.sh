#!/usr/bin/env bash
# End to end: the session cycle of the real Lumivane.exe under Wine, as a
# person lives it. Frames are started with positional command lines, the
# session is ended with `wineboot -e -s` (WM_QUERYENDSESSION and WM_ENDSESSION
# to every window, no Run entries run), slots and the Run entry are read with
# `wine reg query`, and a plain `wineboot` logs on again: it runs the HKCU Run
# entries exactly as a logon does. Screenshots stay in build/e2e/session/.
#
# Not covered here: a frame whose save fails. Wine gives no way to make a
# registry write fail on a key just created or opened for writing (the server
# checks access when the key is opened, never when a value is set), so that
# refusal is shown inside Wine with an injected store (tests/win32/SessionTest).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin session Lumivane.exe lumivane-post.exe lumivane-race.exe
exe=$bin/Lumivane.exe

# Starts a Windows program in the background; its job id is in $!.
start_frame() { wine_bg "$exe" "$@"; }
# A magenta window below every other one, so the see-through background shows.
start_backdrop() {
  wine_bg "$bin/lumivane-post.exe" target 0 0 1280 1024 FF00FF "$(winpath "$work/clicks.log")"
  wait_for_window '^target$' >/dev/null
}

wait_gone() { wait_until 20 gone "$1"; } # PID of a wine job

# Pictures in flat colours, so one pixel tells which one a frame shows. The
# second lies in a folder with a run of two spaces, which only a quoted
# command line hands on whole.
pics=$work/pictures
mkdir -p "$pics/two  spaces"
convert -size 800x600 xc:'#C83232' "$pics/a.jpg"             # in 320: 320 x 240 at (0, 40)
convert -size 600x800 xc:'#3250C8' "$pics/two  spaces/b.bmp" # in 480: 360 x 480 at (60, 0)
convert -size 640x320 xc:'#32C850' "$pics/c.jpg"             # in 160: 160 x 80 at (0, 40)
a=$(winpath "$pics/a.jpg")
b=$(winpath "$pics/two  spaces/b.bmp")
c=$(winpath "$pics/c.jpg")

# What a screenshot of the three frames of the cycle shows.
three_frames_shown() {
  local s=$1
  check "$s: the first frame shows its picture" near "$s" 170 180 C83232
  check "$s: locked with the frame hidden, its background is see-through" near "$s" 15 25 FF00FF 0
  check "$s: the second frame shows its picture from the two-space folder" near "$s" 640 270 3250C8
  check "$s: the second frame keeps its bevel and black background" \
    every near "$s" 640 30 FFFFFF 0 -- near "$s" 420 270 010000 0
  check "$s: the third frame shows its picture" near "$s" 180 680 32C850
  check "$s: hidden frame, unlocked: black background, no bevel" \
    every near "$s" 180 610 010000 0 -- near "$s" 100 605 010000 0
}

echo "# the cycle: three frames, a session end, a logon"
start_backdrop
start_frame auto 10 20 320 5000 0 1 1 "$a"
start_frame auto 400 30 480 0 1 0 0 "$b"
start_frame auto 100 600 160 0 0 0 1 "$c"
three=$'10 20 320 320\n100 600 160 160\n400 30 480 480'
check "three frames start from their command lines" wait_frames 3
check "at their places and sizes" is "$(frames)" "$three"
# Each frame shows its picture once it has painted; the last one to start
# may not have yet.
three_painted() { near "$1" 170 180 C83232 && near "$1" 640 270 3250C8 && near "$1" 180 680 32C850; }
shot_when started three_painted started
three_frames_shown started

# Bounded: a frame that has not answered within 5 s makes wineboot wait for a
# person in its "Waiting for Program" box.
status=0
WINE_TIMEOUT=60 wine_run wineboot -e -s >/dev/null 2>&1 || status=$?
check "every frame agrees to the session end (wineboot -e -s exits 0)" is "$status" 0
if [ "$status" -ne 0 ]; then
  # Which frame did not answer: wineboot names none, its box stands over it.
  [ -z "$(shown_windows '^Waiting for Program$')" ] ||
    echo "    wineboot waited for a program that did not answer (look at session-end.png)" >&2
  shot session-end
  kill_all
fi
check "every process of the session has ended" timeout 60 wineserver -w
check "the frames have ended" wait_frames 0
saved=$(printf '%s\n' "10 20 320 5000 0 1 1 $a" "400 30 480 0 1 0 0 $b" "100 600 160 0 0 0 1 $c" | sort)
check "slots 1, 2 and 3 are written" is "$(slot_numbers)" "1 2 3 "
check "they hold the three frames' settings" is "$(slot_settings)" "$saved"
check "the Run entry is armed with the executable's path" is "$(run_value)" "$(armed_for "$exe")"

start_backdrop
status=0
WINE_TIMEOUT=120 wine_run wineboot >/dev/null 2>&1 || status=$?
check "the logon runs (wineboot exits 0)" is "$status" 0
check "the three frames come back" wait_frames 3
check "at their places and sizes" is "$(frames)" "$three"
shot_when restored three_painted restored
three_frames_shown restored
check "no slot is left" is "$(slots)" ""
check "the Run entry is disarmed" is "$(run_value)" ""

echo "# a renamed copy, a broken slot, a monitor that is gone"
kill_all
renamed="$work/renamed copy/Photo Frame.exe"
mkdir -p "$(dirname "$renamed")"
cp "$exe" "$renamed"
# As a session end of the renamed copy would leave them, but slot 2 lacks its
# "Top" and slot 3 was saved on a monitor right of this one.
{
  reg_header
  reg_slot 1 40 50 240 "$a"
  reg_slot 2 700 50 240 "$a" Top
  reg_slot 3 5000 100 320 "$c"
  reg_slot 4 300 400 160 "$b"
  reg_run "$(armed_for "$renamed")"
} >"$work/saved.reg"
reg_import "$work/saved.reg"
check "the prepared slots are in place" is "$(slot_numbers)" "1 2 3 4 "
check "the Run entry names the renamed copy" is "$(run_value)" "$(armed_for "$renamed")"
WINE_TIMEOUT=120 wine_run wineboot >/dev/null 2>&1 || true
check "the renamed copy restores every readable slot" wait_frames 3
check "the frame of the gone monitor is on this one; the others where they were" \
  is "$(frames)" $'40 50 240 240\n300 400 160 160\n960 100 320 320'
# Wine names an X window's class after the executable that made it.
all_renamed() {
  local id
  for id in $(shown_windows '^Lumivane$'); do
    xprop -id "$id" WM_CLASS | grep -qiF '"photo frame.exe"' || return 1
  done
}
check "every frame is a process of the renamed copy" all_renamed
# The message box has the application's title and is not square.
find_box() { box=$(box_ids | head -1); [ -n "$box" ]; }
box=""
wait_until 20 find_box || true
# Drawn once its face, not the black desktop, shows in its middle.
box_drawn() {
  local x y w h
  read -r x y w h < <(geometry "$box") || return 1
  ! near broken-slot $((x + w / 2)) $((y + h / 2)) 000000 0
}
[ -z "$box" ] || shot_when broken-slot box_drawn
check "the broken slot is reported in a message box (look at broken-slot.png)" test -n "$box"
check "and removed with the others" is "$(slots)" ""
box_shown() { shown_windows '^Lumivane$' | grep -qx "$box"; }
box_gone() { ! box_shown; }
box_closes() {
  local x y w h
  read -r x y w h < <(geometry "$box")
  # Its one button, OK, sits in the middle of its lowest part.
  xdotool mousemove $((x + w / 2)) $((y + h - 24)) click 1
  wait_until 10 box_gone
}
[ -z "$box" ] || check "the message box closes with OK" box_closes

echo "# one frame: a picture alone, the hidden save-and-exit command, Exit"
kill_all
clear_slots
start_frame "$a"
job=$!
check "a picture as the only argument opens a plain frame" wait_frames 1
check "at the top-left corner, 240 x 240" is "$(frames)" "0 0 240 240"
shot_when picture-alone near picture-alone 120 120 C83232
check "showing the picture" every near picture-alone 120 120 C83232 -- near picture-alone 120 10 010000 0
WINE_TIMEOUT=30 wine_run "$bin/lumivane-post.exe" command pmDebug >/dev/null 2>&1
check "the hidden save-and-exit command ends the process" wait_gone "$job"
check "and writes exactly one slot" is "$(slots)" "1 0 0 240 0 0 0 0 $a"
check "slot 1 arms the Run entry" is "$(run_value)" "$(armed_for "$exe")"

clear_slots
start_frame auto 100 100 240 0 0 0 0
job=$!
wait_frames 1
# 終了 from the context menu, chosen as a person does.
choose 220 220 pmExit
check "終了 ends the process" wait_gone "$job"
check "and writes no slot" is "$(slots)" ""
check "the Run entry stays disarmed" is "$(run_value)" ""

echo "# twenty frames saving at the same instant"
# Each round places its frames differently, so slots left over from the round
# before can never pass for this round's.
for round in 1 2; do
  kill_all
  clear_slots
  check "round $round: no slot is left from before" is "$(slots)" ""
  jobs=()
  for i in $(seq 20); do
    start_frame auto $((i * 40)) $((i * 20 + round * 10)) 160 0 0 0 0
    jobs+=($!)
  done
  check "round $round: twenty frames start" wait_frames 20 60
  check "round $round: every frame's start disarmed the Run entry" is "$(run_value)" ""
  WINE_TIMEOUT=60 wine_run "$bin/lumivane-race.exe" 20 >/dev/null 2>&1 || fail "round $round: lumivane-race"
  # The processes' end, not the windows': a frame writes nothing after it
  # has ended.
  check "round $round: every frame has saved and ended" wait_until 30 all_gone "${jobs[@]}"
  check "round $round: slots 1 to 20, each taken once" is "$(slot_numbers)" "$(seq -s ' ' 1 20) "
  check "round $round: each slot holds a different frame" \
    is "$(slots | awk '{print $2, $3, $4}' | sort -n)" \
    "$(for i in $(seq 20); do echo $((i * 40)) $((i * 20 + round * 10)) 160; done)"
  check "round $round: slot 1's frame armed the Run entry" is "$(run_value)" "$(armed_for "$exe")"
done

echo "# a slot with a subkey is restored once and removed whole"
# A key below a slot (left there by hand or by another program) made the
# slot's delete fail, so its frame came back at every logon, one more each time.
kill_all
clear_slots
{
  reg_header
  reg_slot 1 40 50 240 "$a"
  reg_slot 2 300 400 160 "$c"
  reg_key 'HKEY_CURRENT_USER\Software\Lumivane\2\notes\deeper'
  printf '"Picture"="%s"\r\n' "$(reg_string "$b")"
  reg_run "$(armed_for "$exe")"
} >"$work/subkey.reg"
reg_import "$work/subkey.reg"
key_there() { wine_run reg query "$1" >/dev/null 2>&1; }
check "slot 2 has its subkey" key_there 'HKCU\Software\Lumivane\2\notes\deeper'
WINE_TIMEOUT=120 wine_run wineboot >/dev/null 2>&1 || true
check "both frames come back" wait_frames 2
check "at their places and sizes" is "$(frames)" $'40 50 240 240\n300 400 160 160'
check "no slot is left, the one with a subkey neither" \
  every not key_there 'HKCU\Software\Lumivane\2' -- is "$(slots)" ""

echo "screenshots in $work"
finish_checks session
