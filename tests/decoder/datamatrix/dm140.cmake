bcr_add_test(test_dm140
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dm140CipherTest.cpp
  LIBS bcr_decoder_for_tests)
if(TARGET bcr_test_support)
  bcr_add_test(test_dm140_page
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dm140PageTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
