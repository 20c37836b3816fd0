# Data Matrix symbols anywhere on a page, through the decoder's and the
# detector's exports (the shared libraries).
if(TARGET bcr_test_support)
  bcr_add_test(test_dm_anywhere
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dmAnywhereTest.cpp
    LIBS fennick parvel bcr_test_support)
endif()
if(TARGET bcr_test_support)
  bcr_add_test(test_dm_finder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataMatrixFinderTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
