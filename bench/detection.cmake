# Whole-page reading and the share of each detection stage.
if(TARGET bcr_test_support)
  bcr_add_bench(bench_detection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetectionBench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
