if(TARGET bcr_test_support)
  bcr_add_bench(bench_pdf417
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/Pdf417Bench.cpp
    LIBS bcr_decoder_for_bench bcr_test_support)
endif()
