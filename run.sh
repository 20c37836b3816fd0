#!/bin/sh
# Builds the reader and reads page files (the bundled sample pages when none
# are given). Usage: ./run.sh [FILE...]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh" >&2
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j "$(nproc 2>/dev/null || echo 2)" >&2
if [ "$#" -eq 0 ]; then
  set -- "$here"/samples/*.png
fi
exec "$here/build/tools/bcrread" "$@"
