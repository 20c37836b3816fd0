if(TARGET bcr_test_support)
  bcr_add_bench(bench_matrix
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MatrixBench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
