# The Data Matrix finder on A4 pages.
if(TARGET bcr_test_support)
  bcr_add_bench(bench_dm_finder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataMatrixFinderBench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
