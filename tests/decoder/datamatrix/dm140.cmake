bcr_add_test(test_dm140
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dm140CipherTest.cpp
  LIBS bcr_decoder_for_tests)
target_compile_definitions(test_dm140 PRIVATE BCR_DM140_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
if(TARGET bcr_test_support)
  bcr_add_test(test_dm140_page
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dm140PageTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
