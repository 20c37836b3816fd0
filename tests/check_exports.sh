#!/bin/sh
# Usage: check_exports.sh LIBRARY NAME...
# Fails unless the library's dynamic symbol table defines exactly the names given.
lib=$1; shift
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort -u)
expected=$(printf '%s\n' "$@" | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exports of $lib differ from its published set"
  echo "--- expected"; echo "$expected"
  echo "--- actual"; echo "$actual"
  exit 1
fi
echo "exports of $lib: $(echo $actual)"
