# Region decoding (cut-out, linear reader, mapping back) per region.
if(TARGET bcr_test_support)
  bcr_add_bench(bench_region
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegionBench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
