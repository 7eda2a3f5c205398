# Shared settings for the scripts; sourced, not run.
LUMIVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$LUMIVANE_ROOT/build
DEPS=$BUILD/deps
JPEG_MINGW=$DEPS/libjpeg-turbo-mingw
JPEG_FUZZ=$DEPS/libjpeg-turbo-fuzz
export WINEPREFIX=$BUILD/wine/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes its Windows locale (Japanese) from LANG, and the prefix is created and
# used under it. ja_JP.UTF-8 need not be installed: LC_CTYPE names an installed UTF-8
# locale, so Wine's file names are UTF-8 and non-ASCII paths open.
export WINE_LANG=ja_JP.UTF-8
export WINE_CTYPE=C.UTF-8
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# With WINE_TIMEOUT=SECONDS, a program that has not ended by then is stopped
# and the call fails (status 124).
wine_run() {
  [ -d "$WINEPREFIX/drive_c" ] || { echo "no Wine prefix at $WINEPREFIX (run scripts/setup)" >&2; return 1; }
  env -u LC_ALL LANG=$WINE_LANG LC_CTYPE=$WINE_CTYPE ${WINE_TIMEOUT:+timeout "$WINE_TIMEOUT"} wine "$@"
}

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

# A throw-away copy of the prepared prefix, so a test starts from a clean registry.
fresh_prefix() {
  local dir=$1
  rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
  cp -a "$BUILD/wine/prefix" "$dir"
  export WINEPREFIX=$dir
}

configure_native() {
  cmake -S "$LUMIVANE_ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release "${@:2}" >/dev/null
}

configure_windows() {
  cmake -S "$LUMIVANE_ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$LUMIVANE_ROOT/cmake/mingw-w64.cmake" \
    -DLUMIVANE_JPEG_ROOT="$JPEG_MINGW" -DCMAKE_CROSSCOMPILING_EMULATOR="$LUMIVANE_ROOT/scripts/wine-exec" \
    "${@:2}" >/dev/null
}
