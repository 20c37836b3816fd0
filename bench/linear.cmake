bcr_add_bench(bench_linear
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LinearBench.cpp
  LIBS bcr_decoder_for_bench)
