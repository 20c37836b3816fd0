#!/bin/sh
# The launcher in a real X server (Xvfb) on hostile media, one medium each:
#   - a check command that hangs: the window shows while it runs, a second
#     start is answered by that window, and a second start while the first
#     launcher cannot answer ends with status 2 instead of pretending;
#   - a start-up command naming the launcher itself: refused, no respawn;
#   - a 21000 x 21000 icon in a 16384 x 16384 slot on a 16384 x 16384 page:
#     the icon is refused, the window is cut to the screen;
#   - a 64 MB menu file: refused with a message, exit 1.
# Usage: media_test.sh MEDIUM-DIR
set -u
medium_src=$1
for program in Xvfb xdotool qrencode truncate; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "FAIL: $program is missing (scripts/deps.sh installs it)"
    exit 1
  fi
done

work=$(mktemp -d /tmp/tessaro-media-XXXXXX)
xvfb= launcher=
cleanup() {
  [ -n "$launcher" ] && kill -CONT "$launcher" 2>/dev/null
  for pid in $launcher $xvfb; do kill "$pid" 2>/dev/null; done
  # The hanging check runs in a process group of its own.
  [ -s "$work/check.pid" ] && kill -KILL "-$(cat "$work/check.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
  done
  exit 1
}
# wait_until SECONDS COMMAND...: polls every 0.1 s.
wait_until() {
  limit=$(($1 * 10)); shift
  while ! "$@" >/dev/null 2>&1; do
    limit=$((limit - 1))
    [ "$limit" -gt 0 ] || return 1
    sleep 0.1
  done
}
visible() { xdotool search --onlyvisible --name "^$1\$"; }
# medium NAME MAIN-PAGE-KEYS: a copy of the sample medium whose English menu
# is a page "main" with an Exit button and the keys given.
medium() {
  cp -r "$medium_src" "$work/$1"
  printf '[main]\nCaption=Media %s\nCharSet=ANSI\nButton=1\n%s\n%s\n' "$1" \
    'Button0=40,40,200,36,END,*,,Exit,0,black,0,' "$2" >"$work/$1/menu/english.ini"
}
# start NAME: the launcher of medium NAME in the background, its log NAME.log.
start() {
  "$work/$1/tessaro" +L:0409 2>"$work/$1.log" &
  launcher=$!
}
stop() {
  kill -CONT "$launcher" 2>/dev/null
  kill "$launcher" 2>/dev/null
  wait "$launcher" 2>/dev/null
  launcher=
}

mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1 GDK_BACKEND=x11 LC_ALL=C.UTF-8
export TESSARO_RESTART_COMMAND=/bin/false
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_until 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# -- a check command that hangs
medium hang 'BtnChkExec0=setup\hang.sh'
printf '#!/bin/sh\necho $$ >%s\nexec sleep 600\n' "$work/check.pid" >"$work/hang/setup/hang.sh"
chmod +x "$work/hang/setup/hang.sh"
start hang
wait_until 20 test -s "$work/check.pid" || fail "the check did not start"
wait_until 2 visible "Media hang" || fail "no window 2 s after the hanging check started"
kill -0 "$(cat "$work/check.pid")" || fail "the check is not running any more"
timeout 30 "$work/hang/tessaro" +L:0409 2>"$work/second.log"
status=$?
[ "$status" -eq 0 ] || fail "a second start ended with $status while the window was shown"
grep -q "another start asked for this window" "$work/hang.log" || fail "the request was not seen"
kill -STOP "$launcher"  # holds the semaphore and the socket but cannot answer
timeout 30 "$work/hang/tessaro" +L:0409 2>"$work/third.log"
status=$?
[ "$status" -eq 2 ] || fail "a second start ended with $status while no window could be shown"
grep -q "has shown no window" "$work/third.log" || fail "the refused second start said nothing"
stop
kill -KILL "-$(cat "$work/check.pid")"
rm -f "$work/check.pid"

# -- a start-up command that names the launcher
medium self 'StartUp=tessaro +L:0409'
start self
wait_until 20 grep -q "would start this launcher again" "$work/self.log" \
  || fail "the self-starting StartUp was not refused"
sleep 1
kill -0 "$launcher" || fail "the launcher closed after refusing its StartUp"
count=$(ps -eo args | grep -c "^$work/self/tessaro")
[ "$count" -eq 1 ] || fail "$count launchers of the medium run"
stop

# -- a huge icon on a huge page
medium icon 'Size=16384,16384
IconImage=2
IconImage0=0,0,16384,16384,art\huge.png
IconImage1=300,300,16384,16384,art\icon.png'
# A 21000 x 21000 1-bit picture (a QR Code symbol of 21 modules of 1000 pixels).
qrencode -s 1000 -m 0 -o "$work/icon/art/huge.png" x || fail "cannot write the huge icon"
start icon
wait_until 20 visible "Media icon" || fail "the page with the huge icon did not appear"
grep -q "icon art/huge.png not shown (21000 x 21000 pixels" "$work/icon.log" \
  || fail "the huge icon was not refused"
grep -q "Size 16384,16384 is larger than the screen: cut to 1024,768" "$work/icon.log" \
  || fail "the page was not cut to the screen"
size=$(xdotool getwindowgeometry "$(visible "Media icon" | head -n 1)" | sed -n 's/.*Geometry: //p')
[ "$size" = "1024x768" ] || fail "the window is $size"
stop

# -- a 64 MB menu file (sparse)
medium big ''
truncate -s 64M "$work/big/menu/english.ini"
start big
wait_until 20 grep -q "english.ini is larger than 16 MB" "$work/big.log" \
  || fail "the 64 MB menu file was not refused"
wait_until 10 visible msetup || fail "no message box"
xdotool windowfocus --sync "$(visible msetup | head -n 1)" key Return
timeout 20 tail --pid="$launcher" -s 0.1 -f /dev/null || fail "the launcher did not end"
wait "$launcher"
status=$?
launcher=
[ "$status" -eq 1 ] || fail "the launcher ended with $status after refusing its menu file"
echo "PASS"
