#!/bin/sh
# Sample installer: pretends to work for a moment, then reports "installation
# finished" (code 0) to the launcher that started it, through libInstMsg.so.
echo "install_samples: installing" >&2
sleep 1
exec "$(dirname "$0")/../instmsg-post" 0
