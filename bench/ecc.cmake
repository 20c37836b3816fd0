bcr_add_bench(bench_ecc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EccBench.cpp
  LIBS bcr_decoder_for_bench)
