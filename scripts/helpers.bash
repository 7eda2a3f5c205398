# The shell helpers of every script that runs the frame: starting Xvfb (or
# the X server with two monitors) and a fresh prefix, waiting with a bound,
# the checks and their tally, screenshots and pixels, finding windows, frames
# and menus, reading the slots and the Run value, and writing slots as a .reg
# file. Sourced, not run; it sources
# env.sh itself. The end-to-end scripts (tests/e2e), scripts/test, scripts/run
# and scripts/session-end-cycles all use these, and none has copies of its own.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# Xvfb on a display of its own: the server picks a free number itself and
# writes it to -displayfd, so two runs started at the same moment never share
# one (choosing a number by looking for lock files races).
start_xvfb() {
  local fifo n=""
  fifo=$(mktemp -u /tmp/lumivane-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  # The server writes the number once it is ready for clients.
  read -r -t 30 n <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$n" ]; then
    echo "Xvfb did not start" >&2; kill "$XVFB_PID" 2>/dev/null; XVFB_PID=""; return 1
  fi
  export DISPLAY=:$n
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
}

# The real X server with its dummy driver, for the tests that need monitors
# side by side: Xvfb cannot give Wine two of them (its heads all sit at 0, 0,
# and it ignores xrandr's monitors). The server needs root. At its start only
# DUMMY0 is on, at 1920 x 1080; DUMMY1, 1280 x 1024, is the second monitor
# (dummy_monitor right|left|off).
#
# start_xorg_dummy FOLDER: the server on a display of its own (it picks a free
# number and writes it to -displayfd once it takes clients), its
# configuration and log in FOLDER; DISPLAY is exported, XORG_PID is its
# process.
start_xorg_dummy() {
  local dir=$1 fifo n=""
  if [ "$(id -u)" -ne 0 ]; then
    echo "the X server with the dummy driver needs root" >&2
    return 1
  fi
  mkdir -p "$dir"
  cat >"$dir/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 262144
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080" "1280x1024"
  EndSubSection
EndSection
EOF
  fifo=$dir/displayfd
  rm -f "$fifo"
  mkfifo "$fifo"
  Xorg -displayfd 3 -config "$dir/xorg.conf" -noreset -nolisten tcp -logfile "$dir/xorg.log" \
    3>"$fifo" >/dev/null 2>&1 &
  XORG_PID=$!
  read -r -t 30 n <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$n" ]; then
    echo "the X server did not start (see $dir/xorg.log)" >&2
    kill "$XORG_PID" 2>/dev/null
    XORG_PID=""
    return 1
  fi
  export DISPLAY=:$n
  # The second monitor's mode, once; it is switched on and off afterwards.
  xrandr --addmode DUMMY1 1280x1024
}

stop_xorg_dummy() {
  [ -n "${XORG_PID:-}" ] || return 0
  kill "$XORG_PID" 2>/dev/null || true
  # The server ends within moments; one that does not is stopped hard.
  timeout 10 tail --pid="$XORG_PID" -f /dev/null || kill -9 "$XORG_PID" 2>/dev/null || true
  wait "$XORG_PID" 2>/dev/null || true
  XORG_PID=""
}

# dummy_monitor right|left|off: the second monitor right of the first, left
# of it (the first stays the primary at 0, 0, so the second has negative
# coordinates), or switched off. Wine sees the change within moments, but
# sends no message for it: frames should not be running meanwhile.
dummy_monitor() {
  case $1 in
    right) xrandr --output DUMMY1 --mode 1280x1024 --right-of DUMMY0 ;;
    left) xrandr --output DUMMY1 --mode 1280x1024 --left-of DUMMY0 ;;
    off) xrandr --output DUMMY1 --off ;;
    *) echo "dummy_monitor right|left|off" >&2; return 1 ;;
  esac
  # Wine takes the new layout only once the server has probed its outputs,
  # which a full query makes it do: without one it went on seeing the old
  # layout for as long as it was watched (10 s).
  xrandr --query >/dev/null
}

# A throw-away copy of the prepared prefix, so a test starts from a clean registry.
fresh_prefix() {
  local dir=$1
  rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
  cp -a "$BUILD/wine/prefix" "$dir"
  export WINEPREFIX=$dir
}

# e2e_begin NAME EXE...: a fresh work folder build/e2e/NAME, the executables
# checked, a clean copy of the prepared prefix, Xvfb unless there is a
# display, and the clean-up of all of it when the script ends.
e2e_begin() {
  local name=$1 exe; shift
  bin=${LUMIVANE_BIN:-$BUILD/windows/bin}
  e2e=${LUMIVANE_E2E_DIR:-$BUILD/e2e}
  work=$e2e/$name
  rm -rf "$work"
  mkdir -p "$work"
  for exe in "$@"; do
    [ -f "$bin/$exe" ] || { echo "missing $bin/$exe (run scripts/build)" >&2; exit 1; }
  done
  fresh_prefix "$e2e/$name-prefix"
  own_xvfb=""
  if [ -z "${DISPLAY:-}" ]; then start_xvfb; own_xvfb=1; fi
  trap e2e_end EXIT
}
e2e_end() {
  wineserver -k 2>/dev/null || true
  [ -z "$own_xvfb" ] || stop_xvfb
}

# wait_until SECONDS CMD...: runs CMD every tenth of a second until it
# succeeds, for at most SECONDS; fails if it never did. Every wait of the
# end-to-end scripts is one of these: they wait for what the step is about
# (a window, a pixel, a registry value, a process end), never for a time.
wait_until() {
  local limit=$1 deadline
  shift
  deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
  until "$@"; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# True once process PID has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }
# True once every process PID... has ended.
all_gone() {
  local pid
  for pid in "$@"; do gone "$pid" || return 1; done
}

# Starts a Windows program in the background, in the work folder; its job
# id is in $!. What it and Wine print goes to wine.log there (a file: a pipe
# would stay open as long as any process Wine started lives), so a crash
# leaves its report for the check that finds the program gone.
wine_bg() { (cd "$work" && wine_run "$@" >>"$work/wine.log" 2>&1) & }
# Ends every process of the prefix without a session end, so nothing is
# saved, and waits until the server has ended too (it writes the registry out
# then), so what the next step reads is what the last one left.
kill_all() {
  WINE_TIMEOUT=60 wine_run wineboot -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w || { echo "    the Wine server did not end" >&2; return 1; }
}

failures=0
pass() { echo "ok   - $1"; }
fail() { echo "FAIL - $1" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
# is GOT WANTED: the two are the same; shows both when they are not.
is() { [ "$1" = "$2" ] || { printf '    got:\n%s\n    wanted:\n%s\n' "$1" "$2" >&2; return 1; }; }
# Ends the script with the count of failed checks.
finish_checks() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all $1 checks passed"
}

# A Unix path as the Windows path Wine maps it to (drive Z: is the root).
winpath() { echo "Z:$(echo "$1" | sed 's|/|\\|g')"; }

shot() { import -window root "$work/$1.png"; }
# shot_when SHOT CMD...: takes SHOT.png again and again until CMD, a check of
# that shot such as `near SHOT X Y RRGGBB`, holds (at most 15 s). The last one
# stays for the checks that follow and for a look: what is checked is what
# the step shows once it has been drawn, not a picture half way.
shot_when() {
  local name=$1
  shift
  wait_until 15 shot_holds "$name" "$@" || true
}
shot_holds() { shot "$1" && "${@:2}" 2>/dev/null; }
# shows SHOT CMD...: as shot_when, then CMD's verdict on that last shot, for
# check.
shows() {
  shot_when "$@"
  "${@:2}"
}
# The colour of one pixel of a screenshot as RRGGBB.
pixel() { convert "$work/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | tr -d '#'; }
# near SHOT X Y RRGGBB [TOLERANCE]: each channel within the tolerance.
near() {
  local got want=$4 tol=${5:-12}
  got=$(pixel "$1" "$2" "$3")
  [ -n "$got" ] || { echo "    pixel ($2,$3) of $1 could not be read" >&2; return 1; }
  local i g w
  for i in 0 2 4; do
    g=$((16#${got:$i:2})); w=$((16#${want:$i:2}))
    if [ $((g > w ? g - w : w - g)) -gt "$tol" ]; then
      echo "    pixel ($2,$3) of $1 is $got, not $want" >&2; return 1
    fi
  done
}

# x y width height of an X window, as xwininfo reports it; fails if the
# window has gone meanwhile.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {if (w == "") exit 1; print x, y, w, h}'
}
# The ids of the shown windows whose name matches the pattern. xdotool's
# search stops at an X error, printing nothing, when a window it looks at is
# destroyed meanwhile; such a search is repeated, or windows that are closing
# would pass for no windows at all.
shown_windows() {
  local out err=$work/.xdotool-error
  for _ in $(seq 20); do
    out=$(xdotool search --onlyvisible --name "$1" 2>"$err") || true
    grep -q 'X Error' "$err" || { [ -z "$out" ] || echo "$out"; return 0; }
  done
  echo "    xdotool search failed 20 times: $(head -1 "$err")" >&2
  return 1
}
# The menus shown: windows of the program without a name.
shown_menus() {
  local id
  for id in $(shown_windows '^$'); do
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -qi '"lumivane.exe"' && echo "$id"
  done
  return 0
}
menu_shown() { [ -n "$(shown_menus)" ]; }
no_menu_shown() { [ -z "$(shown_menus)" ]; }
# open_menu X Y: right-clicks there and waits until the context menu is shown.
open_menu() {
  xdotool mousemove "$1" "$2" click 3
  wait_until 10 menu_shown || { echo "    no menu opened at ($1, $2)" >&2; return 1; }
}
# choose X Y NAME: opens the context menu at (X, Y) and picks item NAME (as
# the menu description names it) with the keyboard, as a person does, then
# waits until the menu has gone. The keys come from the description the
# frame builds its menu from (lumivane-post keys), so they follow the menu.
choose() {
  local keys
  keys=$(wine_run "$bin/lumivane-post.exe" keys "$3" 2>/dev/null | tr -d '\r') || {
    echo "    no menu item $3" >&2
    return 1
  }
  open_menu "$1" "$2" || return 1
  # shellcheck disable=SC2086 # one key name per word
  xdotool key $keys Return
  wait_until 10 no_menu_shown || { echo "    the menu stayed open after $3" >&2; return 1; }
}
first_shown() { shown_windows "$1" | head -1 | grep .; }
wait_for_window() { # NAME: the id of the visible window of that name
  wait_until 20 first_shown "$1" >/dev/null || return 1
  first_shown "$1"
}

# "id x y width height" of every shown window titled Lumivane. The frame and
# the application's message boxes share the title; only the frame is square.
titled() {
  local id g
  for id in $(shown_windows '^Lumivane$'); do
    # A box may close between the search and the look at it.
    g=$(geometry "$id" 2>/dev/null) && [ -n "$g" ] && echo "$id $g"
  done
  return 0
}
# "x y width height" of every shown frame, sorted.
frames() { titled | awk '$4 == $5 {print $2, $3, $4, $5}' | sort -n; }
frame_count() { frames | wc -l; }
frame_count_is() { [ "$(frame_count)" -eq "$1" ]; }
# wait_frames COUNT [SECONDS]: until exactly COUNT frames are shown.
wait_frames() {
  wait_until "${2:-20}" frame_count_is "$1" && return 0
  echo "    $(frame_count) frames shown, not $1" >&2
  return 1
}
# The ids of the shown message boxes (titled Lumivane, not square).
box_ids() { titled | awk '$4 != $5 {print $1}'; }
box_count() { box_ids | wc -l; }
has_box() { [ "$(box_count)" -ge 1 ]; }

# The slots, one line each, by number: "N Left Top Base Times Random Lock
# Frame Picture", all from one `wine reg query`.
slots() {
  wine_run reg query 'HKCU\Software\Lumivane' /s 2>/dev/null | tr -d '\r' | awk '
    function signed(hex,  i, v) {
      v = 0
      for (i = 1; i <= length(hex); i++) v = v * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      return v >= 2147483648 ? v - 4294967296 : v
    }
    /^HKEY_CURRENT_USER\\Software\\Lumivane\\[0-9]+$/ { n = $0; sub(/.*\\/, "", n); seen[n] = 1; next }
    n != "" && $2 == "REG_DWORD" { v[n, $1] = signed(substr($3, 3)); next }
    n != "" && /^    Picture    REG_SZ/ { p = $0; sub(/^    Picture    REG_SZ(    )?/, "", p); pic[n] = p }
    END {
      for (n in seen)
        print n, v[n, "Left"], v[n, "Top"], v[n, "Base"], v[n, "Times"], v[n, "Random"], v[n, "Lock"], v[n, "Frame"], pic[n]
    }' | sort -n
}
slot_numbers() { slots | awk '{printf "%s ", $1}'; }
slot_settings() { slots | cut -d' ' -f2- | sort; }
# The number of slot keys, with values or without.
slot_count() {
  wine_run reg query 'HKCU\Software\Lumivane' 2>/dev/null | tr -d '\r' |
    grep -c '^HKEY_CURRENT_USER\\Software\\Lumivane\\[0-9][0-9]*$' || true
}
clear_slots() { wine_run reg delete 'HKCU\Software\Lumivane' /f >/dev/null 2>&1 || true; }
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# The Run value as `reg query` shows it; nothing when it is missing or empty
# (disarmed).
run_value() {
  wine_run reg query "$run_key" /v Lumivane 2>/dev/null | tr -d '\r' |
    sed -n 's/^    Lumivane    REG_SZ\(    \)\{0,1\}//p'
}
armed() { [ -n "$(run_value)" ]; }
# The Run value that starts EXE (a Unix path) at the next logon.
armed_for() { echo "\"$(winpath "$1")\" auto"; }
# reg_value KEY NAME: the data of one REG_SZ value from `reg export` (UTF-16),
# since the console Wine gives `reg query` cannot show Japanese.
reg_value() {
  local file=$work/export.reg
  rm -f "$file"
  wine_run reg export "$1" "$(winpath "$file")" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' |
    sed -n "s/^\"$2\"=\"\(.*\)\"\$/\1/p" | sed 's/\\\\/\\/g; s/\\"/"/g'
}

# Registry contents written as a .reg file, as a session end or a person
# would leave them: reg_header first, then keys and values; reg_import FILE
# puts the file into the prefix.
reg_header() { printf 'Windows Registry Editor Version 5.00\r\n'; }
# A string as a .reg file writes it: backslashes and quotes escaped.
reg_string() { echo "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'; }
reg_key() { printf '\r\n[%s]\r\n' "$1"; } # PATH, as HKEY_CURRENT_USER\...
# reg_slot N LEFT TOP BASE PICTURE [NAME]: slot N as a session end writes it
# (no slideshow, no switch on), without value NAME when one is given.
reg_slot() {
  local name value
  reg_key "HKEY_CURRENT_USER\\Software\\Lumivane\\$1"
  for name in Left Top Base Times Random Frame Lock; do
    [ "$name" != "${6:-}" ] || continue
    case $name in Left) value=$2 ;; Top) value=$3 ;; Base) value=$4 ;; *) value=0 ;; esac
    printf '"%s"=dword:%08x\r\n' "$name" "$value"
  done
  [ "Picture" = "${6:-}" ] || printf '"Picture"="%s"\r\n' "$(reg_string "$5")"
}
# reg_run VALUE: the Run value.
reg_run() {
  reg_key 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run'
  printf '"Lumivane"="%s"\r\n' "$(reg_string "$1")"
}
reg_import() { wine_run reg import "$(winpath "$1")" >/dev/null 2>&1; }

# every CMD... [-- CMD...]...: runs each command in turn; true when all of
# them are, so a check can ask several things without building a command
# line for eval.
every() {
  local command=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
      "${command[@]}" || return 1
      command=()
    else
      command+=("$1")
    fi
    shift
  done
  [ ${#command[@]} -eq 0 ] || "${command[@]}"
}
# not CMD...: true when CMD fails.
not() { ! "$@"; }
