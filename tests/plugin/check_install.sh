#!/bin/sh
# Usage: check_install.sh CMAKE BUILD_DIR JAVA PREFIX SAMPLE
# Installs the build into PREFIX and reads the sample page with ReadPage from
# the installed jar and plug-in; fails unless its three symbols are printed.
set -e
cmake=$1; build=$2; java=$3; prefix=$4; sample=$5
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" > /dev/null
dir=$prefix/lib/orvant
for f in libOrvant.so DPL/libQMBIMG.so libfennick.so libparvel.so orvant.jar; do
  [ -f "$dir/$f" ] || { echo "not installed: $dir/$f"; exit 1; }
done
out=$("$java" -Djava.awt.headless=true -cp "$dir/orvant.jar" -Djava.library.path="$dir" \
      ReadPage "$sample")
echo "$out"
corners='( \([0-9]{3,},[0-9]{3,}\)){4}'
for expected in "QR 10$corners https://example.invalid/invoice/2026-0042" \
                "DataMatrix 2$corners INV-2026-0042;EUR;118.00" \
                "PDF417 1$corners Account 5521 Invoice 2026-0042 Total 118.00 EUR"; do
  echo "$out" | grep -Eqx "$expected" || { echo "missing: $expected"; exit 1; }
done
[ "$(echo "$out" | wc -l)" -eq 3 ] || { echo "not three lines"; exit 1; }
