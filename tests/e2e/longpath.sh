#!/usr/bin/env bash
# End to end: the real Lumivane.exe and folders deeper than 260 characters,
# which Windows opens where long paths are enabled (the manifest opts in) and
# Wine always does. The frame is started with a relative path into such a
# folder, as a typed command line names a picture; a picture from a folder
# deeper still is dropped onto it and Ctrl+N steps through that folder; the
# session end saves the whole picture paths of it and of a second frame, and
# the logon brings both back with them. Then the program itself runs from such a folder, and its
# session end arms the Run entry with its whole path. Screenshots stay in
# build/e2e/longpath/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin longpath Lumivane.exe lumivane-post.exe


deep=$work
for level in 1 2 3 4 5 6 7 8; do deep="$deep/深い フォルダ $level abcdefghijklmnopqrstuvwxyz"; done
deeper="$deep/さらに 深い フォルダ"
mkdir -p "$deeper"
# Flat colours, so one pixel tells which picture the 240 frame shows.
convert -size 800x600 xc:'#C83232' "$deep/写真 a.jpg"   # 240 x 180 at (0, 30)
convert -size 800x600 xc:'#32C850' "$deeper/写真 c.jpg" # 240 x 180 at (0, 30)
convert -size 600x800 xc:'#3250C8' "$deeper/写真 d.bmp" # 180 x 240 at (30, 0)
relative="${deep#"$work/"}/写真 a.jpg"
check "the pictures' paths are longer than 260 characters" \
  test "$(winpath "$deep/写真 a.jpg" | wc -m)" -gt 261

echo "# pictures deeper than 260 characters"
# A process cannot start in a current directory that deep (Wine's loader
# falls back to C:\windows), so the frame starts above it, with the path
# relative to there.
(cd "$work" && wine_run "$bin/Lumivane.exe" "$(echo "$relative" | sed 's|/|\\|g')" >/dev/null 2>&1) &
frame=$(wait_for_window '^Lumivane$') || { fail "the frame appears"; exit 1; }
check "started with a relative path, the frame shows the picture" \
  shows started near started 120 120 C83232

wine_run "$bin/lumivane-post.exe" drop "$(winpath "$deeper/写真 c.jpg")" >/dev/null 2>&1
check "a picture dropped from a folder deeper still is shown" shows dropped near dropped 120 120 32C850

# Keys reach the frame once a click has made it the active window.
read -r x y w h < <(geometry "$frame")
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
xdotool windowfocus --sync "$frame"
xdotool key ctrl+n
check "Ctrl+N steps to the next picture of that folder" shows next near next 15 120 010000 0

# A second frame, from the positional command line a restore launches it
# with, so the next logon hands a path that long to the shell.
wine_run "$bin/Lumivane.exe" auto 400 0 240 0 0 0 0 "$(winpath "$deeper/写真 c.jpg")" >/dev/null 2>&1 &
check "a second frame shows its picture at (400, 0)" shows second near second 520 120 32C850

end_session() {
  local status=0
  wine_run wineboot -e -s >/dev/null 2>&1 || status=$?
  wineserver -w
  check "the frames agree to the session end" test "$status" -eq 0
  check "and ends" wait_until 10 frame_count_is 0
}
end_session
# Which frame takes slot 1 is the race of the session end; the pair is not.
saved_pictures() {
  { reg_value 'HKCU\Software\Lumivane\1' Picture; reg_value 'HKCU\Software\Lumivane\2' Picture; } | sort
}
both=$(printf '%s\n' "$(winpath "$deeper/写真 c.jpg")" "$(winpath "$deeper/写真 d.bmp")" | sort)
check "slots 1 and 2 hold the pictures' whole paths" is "$(saved_pictures)" "$both"
wine_run wineboot >/dev/null 2>&1 || true
check "the logon brings both frames back" wait_until 20 frame_count_is 2
check "each with the picture of its slot" \
  shows restored every near restored 120 120 3250C8 -- near restored 520 120 32C850
end_session
check "the restored frames save their pictures again" is "$(saved_pictures)" "$both"
check "and arm the Run entry" is "$(reg_value "$run_key" Lumivane)" "\"$(winpath "$bin/Lumivane.exe")\" auto"
wine_run reg delete 'HKCU\Software\Lumivane' /f >/dev/null 2>&1

echo "# the program deeper than 260 characters"
exe="$deep/Lumivane.exe"
cp "$bin/Lumivane.exe" "$exe"
exe_windows=$(winpath "$exe")
check "its path is longer than 260 characters" test "$(echo "$exe_windows" | wc -m)" -gt 261
wine_run "$exe_windows" "$(winpath "$deeper/写真 d.bmp")" >/dev/null 2>&1 &
wait_for_window '^Lumivane$' >/dev/null || { fail "the frame appears"; exit 1; }
check "it shows its picture" shows deep-program near deep-program 120 120 3250C8
end_session
# Wine's logon cannot start a program from there, but the entry is whole,
# not a program cut at MAX_PATH.
check "the Run entry names the program by its whole path" \
  is "$(reg_value "$run_key" Lumivane)" "\"$exe_windows\" auto"

echo "screenshots in $work"
finish_checks longpath
