# The linear reader and its engine on upright bar images.
if(TARGET bcr_test_support)
  bcr_add_test(test_linear_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReaderTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
