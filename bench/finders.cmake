# The matrix finders: their search alone and whole-page reading with every
# symbology asked.
if(TARGET bcr_test_support)
  bcr_add_bench(bench_finders
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FinderBench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
