# The real X server with its dummy driver, for tests that need monitors side
# by side: Xvfb cannot give Wine two of them (its heads all sit at 0, 0, and
# it ignores xrandr's monitors). Sourced after scripts/env.sh, not run by
# itself. The server needs root.
#
# At its start only DUMMY0 is on, at 1920 x 1080; xrandr turns DUMMY1 on as a
# second monitor of 1280 x 1024 (dummy_monitor right|left|off).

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
