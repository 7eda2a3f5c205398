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

failures=0
pass() { echo "ok   - $1"; }
fail() { echo "FAIL - $1" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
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

# x y width height of an X window, as xwininfo reports it.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
wait_for_window() { # NAME: the id of the visible window of that name
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
