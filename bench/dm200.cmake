# Data Matrix ECC 200 cipher on module grids.
if(TARGET bcr_test_support)
  bcr_add_bench(bench_dm200
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataMatrixBench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
