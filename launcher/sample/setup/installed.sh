#!/bin/sh
# Button check: exit 1 disables the button ("already installed"), any other
# code leaves it enabled. Here: disabled once the marker file exists.
[ -e "$(dirname "$0")/../samples-installed" ] && exit 1
exit 0
