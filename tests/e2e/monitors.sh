#!/usr/bin/env bash
# End to end: frames as monitors come and go, on two real monitors under
# Wine (the X server's dummy driver: DUMMY0, 1920 x 1080, is the primary;
# DUMMY1, 1280 x 1024, is the second). Between sessions the second monitor is
# switched with xrandr; while frames run, with lumivane-display, which calls
# ChangeDisplaySettingsExW as the display settings do, since Wine sends no
# WM_DISPLAYCHANGE for a change made on the X side. Frames are placed and
# read in the system's coordinates (lumivane-display frames); screenshots of
# the whole X screen stay in build/e2e/monitors/.
#
# Not covered here: monitors of different scales (Wine gives every monitor
# one DPI and sends no WM_DPICHANGED) and work-area changes (SPI_SETWORKAREA
# reaches only the process that makes it); tests/win32/MonitorsTest sends
# those messages itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
# Its own X server, also when scripts/test runs it on its Xvfb.
e2e_dir=${LUMIVANE_E2E_DIR:-$BUILD/e2e}
start_xorg_dummy "$e2e_dir/monitors-xorg"
# Stopped also when the start below gives up (a missing executable).
trap stop_xorg_dummy EXIT
e2e_begin monitors Lumivane.exe lumivane-display.exe
trap 'e2e_end; stop_xorg_dummy' EXIT
exe=$bin/Lumivane.exe
# Its output goes through a file: a pipe would stay open as long as any Wine
# process it happened to start (the server, the desktop) lives.
display() {
  local status=0
  WINE_TIMEOUT=30 wine_run "$bin/lumivane-display.exe" "$@" >"$work/display.out" 2>&1 || status=$?
  tr -d '\r' <"$work/display.out"
  return "$status"
}
# What a wait that saw nothing saw: the helper's own status and words, and
# whether the X server, the Wine server and the frames are still there.
explain() {
  local status=0 out
  out=$(display frames) || status=$?
  echo "    lumivane-display frames exited $status$([ "$status" -ne 124 ] || echo ' (timed out)'): $(tr '\n' ';' <<<"$out")" >&2
  kill -0 "$XORG_PID" 2>/dev/null || { echo "    the X server has gone:" >&2; tail -5 "$e2e_dir/monitors-xorg/xorg.log" >&2; }
  pgrep wineserver >/dev/null || echo "    no Wine server runs" >&2
  echo "    Lumivane.exe processes: $(pgrep -fc 'Lumivane\.exe' || true)" >&2
  [ ! -s "$work/wine.log" ] || { echo "    the frames' last words:" >&2; tail -5 "$work/wine.log" >&2; }
}

# "x y side" of every shown frame, in the system's coordinates, sorted (what
# X shows is offset by the monitor left of the primary).
places() { display frames | awk '$3 == $4 {print $1, $2, $3}' | sort -n; }
places_are() { [ "$(places)" = "$1" ]; }
# wait_places "x y side" lines: the frames are there within 20 s.
wait_places() {
  wait_until 20 places_are "$1" && return 0
  is "$(places)" "$1" || { explain; return 1; }
}
# "x y width height" of each monitor, in the system's coordinates.
monitors() { display list | awk '{print $2, $3, $4, $5}'; }
monitors_are() { [ "$(monitors)" = "$1" ]; }
one=$'0 0 1920 1080'
right=$'0 0 1920 1080\n1920 0 1280 1024'
left=$'0 0 1920 1080\n-1280 0 1280 1024'
# layout off|right|left "monitors": the second monitor switched with
# xrandr between sessions, and Wine seeing the change.
layout() {
  dummy_monitor "$1"
  wait_until 10 monitors_are "$2" || { echo "    Wine sees $(monitors | tr '\n' ';')" >&2; return 1; }
}
detach() { display detach '\\.\DISPLAY2'; }
attach() { display attach '\\.\DISPLAY2' 1280 1024 "$1" 0; } # LEFT

# The slots, one line each, "Left Top Base", sorted.
slot_places() { slots | awk '{print $2, $3, $4}' | sort -n; }
session_end() {
  local status=0
  WINE_TIMEOUT=60 wine_run wineboot -e -s >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "    wineboot -e -s exited $status" >&2; kill_all; return 1; }
  timeout 60 wineserver -w
}
logon() { WINE_TIMEOUT=120 wine_run wineboot >/dev/null 2>&1; }

# Flat colours, square, so a frame is filled and one pixel tells which it is.
pics=$work/pictures
mkdir -p "$pics"
declare -A colour=([160]=C83232 [240]=3250C8 [320]=32C850 [400]=D2B432 [480]=B432D2)
for side in "${!colour[@]}"; do
  convert -size 400x400 "xc:#${colour[$side]}" "$pics/$side.jpg"
done
pic() { winpath "$pics/$1.jpg"; }
# start_frame X Y SIDE: a frame restored there, showing the picture of its side.
start_frame() { wine_bg "$exe" auto "$1" "$2" "$3" 0 0 0 0 "$(pic "$3")"; }
# looks SHOT "x y side"...: in the screenshot, each frame's middle shows its
# picture. The X screen starts at the leftmost monitor, $origin pixels left
# of the system's 0.
looks() {
  local s=$1 x y side
  shift
  for frame in "$@"; do
    read -r x y side <<<"$frame"
    near "$s" $((x + origin + side / 2)) $((y + side / 2)) "${colour[$side]}" || return 1
  done
}
# look SHOT "x y side"...: the screenshot taken once every frame is drawn.
look() {
  # Unread monitors fail this check alone, not the whole script.
  origin=$(monitors | awk 'NR == 1 || $1 < m {m = $1} END {print -m}') ||
    { fail "$1: the monitors could not be read"; explain; return 0; }
  shot_when "$1" looks "$@"
  check "$1: every frame shows its picture there (look at $1.png)" looks "$@"
}
lines() { printf '%s\n' "$@"; }

echo "# a frame saved on the second monitor, and logons without it and with it"
check "two monitors side by side" layout right "$right"
start_frame 2000 300 480
check "the frame starts on the second monitor" wait_places "2000 300 480"
look two-monitors "2000 300 480"
check "the session ends" session_end
check "its slot holds its place" is "$(slot_places)" "2000 300 480"
check "the second monitor is switched off" layout off "$one"
logon
check "a logon without it shows the frame on the first, at its right edge" \
  wait_places "1440 300 480"
look without-second "1440 300 480"
check "the session ends" session_end
check "the slot holds its home, not where it was shown" is "$(slot_places)" "2000 300 480"
check "the second monitor is back" layout right "$right"
logon
check "a logon with it shows the frame at home" wait_places "2000 300 480"
look back-home "2000 300 480"

echo "# the second monitor detached and attached while the frame runs"
check "ChangeDisplaySettingsExW detaches it" detach
check "Wine sees one monitor" monitors_are "$one"
check "the frame comes onto the first monitor" wait_places "1440 300 480"
look detached "1440 300 480"
check "ChangeDisplaySettingsExW attaches it again" attach 1920
check "the frame goes home" wait_places "2000 300 480"
look attached "2000 300 480"

echo "# a frame dragged while it is away"
detach >/dev/null
check "away on the first monitor" wait_places "1440 300 480"
# A frame of a restore appears without the activation, and under Wine the
# first press on it after a display change only activates it (a drag then
# does not move it; the next one does): it is clicked first, which moves
# nothing, and its focus waited for.
frame_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(first_shown '^Lumivane$')" ]; }
xdotool mousemove --sync 1680 540 click 1
check "a click activates it" wait_until 10 frame_focused
check "and leaves it where it is" places_are "1440 300 480"
# Grabbed in its middle and let go 740 left, 100 up.
xdotool mousemove --sync 1680 540 mousedown 1
xdotool mousemove --sync 1300 500
xdotool mousemove --sync 940 440 mouseup 1
check "the drag moves it" wait_places "700 200 480"
attach 1920 >/dev/null
check "the second monitor back: it stays where the user put it" wait_places "700 200 480"
look dragged "700 200 480"
check "the session ends" session_end
check "its new place is saved" is "$(slot_places)" "700 200 480"

echo "# a monitor left of the primary"
clear_slots
check "the second monitor left of the first (negative coordinates)" layout left "$left"
start_frame -1000 200 320
check "a frame starts on it" wait_places "-1000 200 320"
look left-monitor "-1000 200 320"
# Not switched while it runs: under Wine 8 a change that moves the virtual
# screen's origin (a monitor left of the primary going or coming) now and
# then leaves Wine's desktop process deaf to messages while a window is on
# that monitor, a plain one as well as a frame, and then no program starts.
# MonitorsTest covers the frame's side of it.
check "the session ends" session_end
check "its slot holds the negative place" is "$(slot_places)" "-1000 200 320"
check "a logon without the left monitor" every layout off "$one" -- logon
check "shows it at the first monitor's left edge" wait_places "0 200 320"
check "the session ends" session_end
check "its home is saved" is "$(slot_places)" "-1000 200 320"
check "a logon with the left monitor" every layout left "$left" -- logon
check "shows it at home" wait_places "-1000 200 320"
look left-home "-1000 200 320"
check "the session ends" session_end

echo "# five frames on two monitors through three layouts and logons"
clear_slots
homes=("100 100 320" "1200 600 400" "2000 100 480" "2500 600 240" "2900 850 160")
home_lines=$(lines "${homes[@]}" | sort -n)
check "two monitors side by side" layout right "$right"
for frame in "${homes[@]}"; do
  start_frame $frame
done
check "five frames start at home" wait_places "$home_lines"
look five-at-home "${homes[@]}"
# The three on the second monitor come to the first's right edge, one below
# the other, so each shows its middle; the two on the first stay.
away=("100 100 320" "1200 600 400" "1440 100 480" "1680 600 240" "1760 850 160")
away_lines=$(lines "${away[@]}" | sort -n)
round=0
for step in off:away left:away right:home; do
  round=$((round + 1))
  IFS=: read -r second where <<<"$step"
  case $second in off) seen=$one ;; left) seen=$left ;; right) seen=$right ;; esac
  check "round $round: the session ends" session_end
  check "round $round: five slots, each frame's home once" is "$(slot_places)" "$home_lines"
  check "round $round: the second monitor $second" layout "$second" "$seen"
  logon
  if [ "$where" = home ]; then
    check "round $round: every frame is at home" wait_places "$home_lines"
    look "five-round-$round" "${homes[@]}"
  else
    check "round $round: five frames, the second monitor's on the first" wait_places "$away_lines"
    look "five-round-$round" "${away[@]}"
  fi
done
check "the last session ends" session_end
check "five slots, each frame's home once" is "$(slot_places)" "$home_lines"

finish_checks monitors
