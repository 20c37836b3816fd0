# Set-up shared by the clang builds (scripts/tsan.sh, scripts/fuzz.sh); sourced
# from the repository root. Installs the packages and defines
#   jobs                          parallel build and test jobs
#   clang_configure DIR [ARG...]  configures a clang RelWithDebInfo build in
#                                 DIR with ARG (ccache when present; no
#                                 benchmarks; warnings are the gcc builds'
#                                 business, so they do not stop this one)
./scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

clang_configure() {
  clang_dir=$1
  shift
  clang_launcher=""
  if command -v ccache >/dev/null 2>&1; then
    clang_launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
  fi
  CC=clang CXX=clang++ cmake -S . -B "$clang_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBCR_WERROR=OFF -DBCR_BUILD_BENCH=OFF $clang_launcher "$@" >/dev/null
}
