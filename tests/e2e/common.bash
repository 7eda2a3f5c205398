# Shared by the end-to-end scripts; sourced after scripts/env.sh, not run by
# itself (scripts/test runs tests/e2e/*.sh only). $work is the script's folder
# for screenshots and files.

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
# id is in $!.
wine_bg() { (cd "$work" && wine_run "$@" >/dev/null 2>&1) & }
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
