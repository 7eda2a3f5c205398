# Shared settings for the scripts; sourced, not run.
LUMIVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$LUMIVANE_ROOT/build
DEPS=$BUILD/deps
# libjpeg-turbo, from Debian's source with our patches (patches/), for mingw, for
# the native tree and for the fuzzer. The folders name the patches, so a tree
# built before they changed builds libjpeg again.
JPEG_PATCHES=$(cat "$LUMIVANE_ROOT"/patches/libjpeg-turbo-*.patch | sha1sum | cut -c1-8)
JPEG_MINGW=$DEPS/libjpeg-turbo-mingw-$JPEG_PATCHES
JPEG_NATIVE=$DEPS/libjpeg-turbo-native-$JPEG_PATCHES
JPEG_FUZZ=$DEPS/libjpeg-turbo-fuzz-$JPEG_PATCHES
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

configure_native() {
  cmake -S "$LUMIVANE_ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUMIVANE_NATIVE_JPEG_ROOT="$JPEG_NATIVE" "${@:2}" >/dev/null
}

configure_windows() {
  cmake -S "$LUMIVANE_ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$LUMIVANE_ROOT/cmake/mingw-w64.cmake" \
    -DLUMIVANE_JPEG_ROOT="$JPEG_MINGW" -DCMAKE_CROSSCOMPILING_EMULATOR="$LUMIVANE_ROOT/scripts/wine-exec" \
    "${@:2}" >/dev/null
}
