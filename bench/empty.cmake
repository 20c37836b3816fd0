# The cost of a page without symbols: whole reads of an empty noisy page and
# a text page, and the same reads stage by stage.
if(TARGET bcr_test_support)
  bcr_add_bench(bench_empty_page
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmptyPageBench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
