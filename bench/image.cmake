bcr_add_bench(bench_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageBench.cpp
  LIBS bcr_decoder_for_bench)
