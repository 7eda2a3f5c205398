#!/usr/bin/env bash
# The download for Windows users, used as a user would: scripts/package makes
# the zip, which is unpacked into a folder whose name has Japanese characters
# and spaces; SHA256SUMS is checked there, and the frame is started from that
# folder under Wine, plainly and with a picture of that folder (as when a
# picture is dropped onto Lumivane.exe). Screenshots stay in build/e2e/package/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
zip=$("$LUMIVANE_ROOT/scripts/package" | tail -1)
e2e_begin package

contains() { grep -qF -- "$2" "$1" || { echo "    $1 lacks: $2" >&2; return 1; }; }

version=$(basename "$zip" | sed -n 's/^Lumivane-\(.*\)-win64\.zip$/\1/p')
check "the zip is build/dist/Lumivane-<version>-win64.zip" test -n "$version" -a "$(dirname "$zip")" = "$BUILD/dist"
expected=$(printf '%s\n' Lumivane.exe 使い方.txt LICENSE.txt THIRD-PARTY-NOTICES.txt SHA256SUMS)
check "it holds the program, the guide, the licence, the notices and SHA256SUMS" \
  test "$(LC_ALL=C.UTF-8 unzip -Z1 "$zip")" = "$expected"
# Without the flag, Explorer would read the name in the ANSI code page.
check "the guide's name is marked as UTF-8" python3 -c '
import sys, zipfile
entry = zipfile.ZipFile(sys.argv[1]).getinfo("使い方.txt")
sys.exit(0 if entry.flag_bits & 0x800 else 1)' "$zip"

dest="$work/ダウンロード/Lumivane 写真 フレーム"
mkdir -p "$dest"
LC_ALL=C.UTF-8 unzip -q "$zip" -d "$dest"
sums_match() {
  (cd "$dest" && sha256sum --check --strict --quiet SHA256SUMS) &&
    is "$(cut -d" " -f3- "$dest/SHA256SUMS" | sort)" "$(ls "$dest" | grep -vx SHA256SUMS | sort)"
}
check "SHA256SUMS holds every other file, and they match" sums_match
check "the version in the name is the executable's own (its version record, UTF-16)" python3 -c '
import sys
sys.exit(0 if ("FileVersion\0\0" + sys.argv[2]).encode("utf-16-le") in open(sys.argv[1], "rb").read() else 1)' \
  "$dest/Lumivane.exe" "$version"

guide="$dest/使い方.txt"
notepad_text() {
  iconv -f UTF-8 -t UTF-8 "$1" >/dev/null && is "$(head -c 3 "$1" | od -An -tx1 | tr -d " ")" efbbbf &&
    is "$(grep -c $'\r$' "$1")" "$(wc -l <"$1")"
}
check "the guide is UTF-8 text for Notepad (byte-order mark, CR LF)" notepad_text "$guide"
check "the guide names its version, the slots, the Run value and how to remove them" every \
  contains "$guide" "Lumivane $version 使い方" -- \
  contains "$guide" 'HKEY_CURRENT_USER\Software\Lumivane\1' -- \
  contains "$guide" 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run' -- \
  contains "$guide" 'reg delete "HKCU\Software\Microsoft\Windows\CurrentVersion\Run" /v Lumivane /f'
check "the licence is MIT, by the Lumivane developers" every \
  contains "$dest/LICENSE.txt" "MIT License" -- \
  contains "$dest/LICENSE.txt" "Copyright (c) 2026 Lumivane の開発者"
notices="$dest/THIRD-PARTY-NOTICES.txt"
check "the notices carry libjpeg-turbo's IJG, BSD and zlib terms" every \
  contains "$notices" "This software is based in part on the work of the Independent JPEG Group." -- \
  contains "$notices" "The Modified (3-clause) BSD License" -- \
  contains "$notices" "(2) If only executable code is distributed" -- \
  contains "$notices" "This software is provided 'as-is', without any express or implied"
check "the notices carry the mingw-w64 runtime, winpthreads and the GCC runtime exception" every \
  contains "$notices" "License: ZPL-2.1" -- \
  contains "$notices" "Files: mingw-w64-libraries/winpthreads/*" -- \
  contains "$notices" "License: BSD-3-clause-Lockless" -- \
  contains "$notices" "GCC RUNTIME LIBRARY EXCEPTION"

# Started from the unpacked folder, as a double click in Explorer starts it.
exe_windows=$(winpath "$dest/Lumivane.exe")
(cd "$dest" && wine_run "$exe_windows" >/dev/null 2>&1) &
frame=$(wait_for_window '^Lumivane$') || { fail "the frame appears"; exit 1; }
check "the frame appears, with its placeholder" shows started near started 119 115 009696
check "  240 x 240 at the top-left corner" test "$(geometry "$frame")" = "0 0 240 240"

# A picture of that folder as the one argument, as a drop onto the program does.
convert -size 800x600 xc:'#C83232' "$dest/夕焼け 1.jpg"
(cd "$dest" && wine_run "$exe_windows" "$(winpath "$dest/夕焼け 1.jpg")" >/dev/null 2>&1) &
check "a second frame from there shows a picture named in Japanese" shows picture near picture 120 120 C83232

echo "screenshots in $work"
finish_checks package
