#!/bin/sh
# Compiles the public headers as 32-bit C and C++ so that their static
# assertions check the 32-bit word positions of the records.
inc=$1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for h in "$inc"/*.h; do
  printf '#include "%s"\nint main(void){return 0;}\n' "$h" > "$tmp/c.c"
  cp "$tmp/c.c" "$tmp/c.cpp"
  gcc -m32 -std=c11 -Wall -Werror -I"$inc" -c "$tmp/c.c" -o "$tmp/c.o" || { echo "C -m32: $h"; exit 1; }
  g++ -m32 -std=c++17 -Wall -Werror -I"$inc" -c "$tmp/c.cpp" -o "$tmp/cpp.o" || { echo "C++ -m32: $h"; exit 1; }
done
# And a deliberate check that -m32 is really 32-bit here.
printf '#include <stdint.h>\n_Static_assert(sizeof(void*) == 4, "32-bit");\n' > "$tmp/p.c"
gcc -m32 -c "$tmp/p.c" -o "$tmp/p.o" || exit 1
echo "32-bit layout of the public headers checked"
