if(TARGET bcr_test_support)
  bcr_add_test(test_matrix_demodulation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DemodulationTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
  bcr_add_test(test_matrix_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadMatrixTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
