bcr_add_test(test_qr_variants
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/variantsTest.cpp
  LIBS bcr_decoder_for_tests bcr_test_support)
