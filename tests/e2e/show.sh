#!/usr/bin/env bash
# 描画 end to end on the real Lumivane.exe under Wine: the prefix gets a
# handler of our own for ".jpg" (lumivane-post record, which logs the
# arguments it was started with), and Ctrl+S on the frame must start it with
# the current picture's full path, spaces and Japanese characters included;
# on a picture that has gone, nothing is started. The frame runs with Wine's
# COM and shell traces, which show that it entered a single-threaded
# apartment with OLE1 DDE off before the shell ran the verb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/helpers.bash"
e2e_begin show Lumivane.exe lumivane-post.exe

# until TENTHS CMD...: true once CMD succeeds, polled every tenth of a second.
lines_in() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
# A handler of this prefix, or the console Wine gives it, is still there
# (processes are told apart from other runs on the machine by the prefix in
# their environment). The console takes the keyboard focus while it lives and
# leaves the frame inactive when it goes, so the keys to the frame wait for it.
handler_running() {
  local pid
  for pid in $(pgrep -if '(lumivane-post\.exe.*record|conhost\.exe)' || true); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
no_handler_running() { ! handler_running; }

folder="$work/写真 の フォルダ"
mkdir -p "$folder"
convert -size 80x60 xc:'#C83232' "$folder/夕焼け a.jpg"
convert -size 60x80 xc:'#3250C8' "$folder/朝 b.jpg"
first=$(winpath "$folder/夕焼け a.jpg")
second=$(winpath "$folder/朝 b.jpg")

# Wine 8 reads HKEY_CLASSES_ROOT from HKLM\Software\Classes alone (a handler
# under HKCU\Software\Classes is never found by its ShellExecute), so that is
# where the throw-away prefix gets it.
opened=$work/opened.log
handler="\"$(winpath "$bin/lumivane-post.exe")\" record \"$(winpath "$opened")\" \"%1\""
wine_run reg add 'HKLM\Software\Classes\.jpg' /ve /d LumivaneTest.Picture /f >/dev/null 2>&1
wine_run reg add 'HKLM\Software\Classes\LumivaneTest.Picture\shell\open\command' /ve \
  /d "$handler" /f >/dev/null 2>&1
handler_registered() {
  wine_run reg query 'HKLM\Software\Classes\LumivaneTest.Picture\shell\open\command' 2>/dev/null |
    grep -q record
}
check "the handler for .jpg is registered" \
  handler_registered

trace=$work/frame.trace
(cd "$folder" && WINEDEBUG=-all,trace+ole,trace+shell wine_run "$bin/Lumivane.exe" "$first" \
  >/dev/null 2>"$trace") &
frame=$(wait_for_window '^Lumivane$') || { fail "the frame appears"; exit 1; }

# Ctrl+S as a person gives it: a click makes the frame the active window
# (Wine hands keys to an unmanaged window only once it has been activated,
# and a window that lost the focus to a program it started stays inactive
# until it is clicked), then the keys go to the focused frame.
show_picture() {
  local x y w h
  read -r x y w h < <(geometry "$frame")
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  xdotool windowfocus --sync "$frame"
  xdotool key ctrl+s
}
show_picture
check "描画 starts the handler" wait_until 10 lines_in "$opened" 1
check "with the current picture's full path, spaces and Japanese included" \
  test "$(head -1 "$opened")" = "arg $first"
check "the handler and its console have gone" wait_until 10 no_handler_running

# The thread that ran the verb initialised COM first, and with
# COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE (0x6); Wine's own
# libraries initialise it later with 0x2 only if nobody did.
com_before_shell() {
  awk -F: '
    $2 == "trace" && $3 == "ole" && $4 ~ /^CoInitializeEx [0-9A-Fa-f]+, 0x[0-9a-f]+$/ {
      if (!($1 in first)) first[$1] = $4
    }
    $2 == "trace" && $3 == "shell" && $4 ~ /^HCR_GetDefaultVerbW/ { thread = $1; exit }
    END { exit !(thread != "" && first[thread] ~ /, 0x6$/) }' "$trace"
}
check "COM is apartment-threaded with OLE1 DDE off before the shell runs the verb" com_before_shell

# The picture goes; 描画 starts nothing. Ctrl+N then steps to the other
# picture (the name is still in the folder list), whose 描画 is the sign that
# every key before it has been handled; once no handler of this prefix runs
# any longer, the log holds everything that was started.
rm "$folder/夕焼け a.jpg"
show_picture
xdotool key ctrl+n
xdotool key ctrl+s
check "描画 of the next picture starts the handler" wait_until 10 lines_in "$opened" 2
check "every handler has finished again" wait_until 10 no_handler_running
check "描画 of a picture that is gone started nothing" \
  test "$(cat "$opened")" = "$(printf 'arg %s\narg %s' "$first" "$second")"
# Wine's shell refuses a missing file by itself; the frame does not even ask
# it (every ShellExecuteW of a file begins with one search for it).
shell_requests() { grep -c ':trace:shell:PathFindOnPathW ' "$trace" || true; }
check "the frame asked the shell twice, not for the picture that is gone" \
  test "$(shell_requests)" = 2

wine_run "$bin/lumivane-post.exe" command pmExit >/dev/null 2>&1 || true
check "the frame ends" wait_until 10 not first_shown '^Lumivane$'
finish_checks show
