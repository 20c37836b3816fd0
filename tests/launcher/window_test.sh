#!/bin/sh
# The launcher in a real X server (Xvfb) on a copy of the sample medium: the
# main page is drawn as its menu file says, an installer button starts its
# script, which reports code 0 through libInstMsg.so, a second start brings
# the window back and ends, and the exit reports "installed" (0x10000) to a
# parent launcher's socket.
# Usage: window_test.sh MEDIUM-DIR WINDOW-TOOL
set -u
medium_src=$1
tool=$2
title='^Barcode Reader Setup$'
for program in Xvfb xdotool; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "FAIL: $program is missing (scripts/deps.sh installs it)"
    exit 1
  fi
done

work=$(mktemp -d /tmp/tessaro-window-XXXXXX)
xvfb= listener= launcher=
cleanup() {
  for pid in $launcher $listener $xvfb; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  if [ -f "$work/log" ]; then echo "--- launcher log"; cat "$work/log"; fi
  exit 1
}
# wait_until SECONDS COMMAND...: polls every 0.2 s.
wait_until() {
  limit=$(($1 * 5)); shift
  while ! "$@" >/dev/null 2>&1; do
    limit=$((limit - 1))
    [ "$limit" -gt 0 ] || return 1
    sleep 0.2
  done
}
visible() { xdotool search --onlyvisible --name "$title"; }

cp -r "$medium_src" "$work/medium"
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1 GDK_BACKEND=x11 LC_ALL=C.UTF-8
export TESSARO_RESTART_COMMAND=/bin/false
# Sanitizer builds: fontconfig's caches live until the end of the process.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_until 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

"$tool" listen "$work/run/parent.sock" 120 >"$work/parent" &
listener=$!
wait_until 10 grep -q listening "$work/parent" || fail "the parent socket did not open"

"$work/medium/tessaro" +L:0409 "+W:$work/run/parent.sock" +M:C0DE 2>"$work/log" &
launcher=$!
wait_until 20 visible || fail "the main page did not appear"
window=$(visible | head -n 1)
sleep 1
"$tool" check "$window" "$work/medium" "$work/medium/menu/english.ini" "$work/shot.png" \
  || fail "the main page is not drawn as its menu file says"

centre=$("$tool" centre "$work/medium/menu/english.ini" "Install Reader") || fail "no install button"
xdotool mousemove --window "$window" $centre click 1
wait_until 20 grep -q "installer reported code 0" "$work/log" \
  || fail "the installer did not report code 0"

xdotool windowunmap --sync "$window"
wait_until 5 sh -c "! xdotool search --onlyvisible --name '$title'" || fail "the window stayed visible"
timeout 20 "$work/medium/tessaro" +L:0409 2>"$work/second.log"
second=$?
[ "$second" -eq 0 ] || fail "the second start ended with $second: $(cat "$work/second.log")"
wait_until 10 visible || fail "the second start did not bring the window back"
grep -q "another start asked for this window" "$work/log" || fail "the request was not logged"
kill -0 "$launcher" || fail "the first launcher is gone"

centre=$("$tool" centre "$work/medium/menu/english.ini" "Exit") || fail "no exit button"
xdotool mousemove --window "$window" $centre click 1
(sleep 20; kill "$launcher" 2>/dev/null) &
watchdog=$!
wait "$launcher"
status=$?
launcher=
kill "$watchdog" 2>/dev/null
[ "$status" -eq 0 ] || fail "the launcher did not end by itself after Exit (status $status)"
wait "$listener"
listener=
grep -qx "C0DE 10000" "$work/parent" || fail "the parent got '$(cat "$work/parent")', not C0DE 10000"
echo "PASS"
