#!/bin/sh
# Sample installer: reports "completed" (code 1) at once.
exec "$(dirname "$0")/../instmsg-post" 1
