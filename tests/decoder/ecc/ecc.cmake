bcr_add_test(test_decoder_ecc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GaloisFieldTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ReedSolomonTest.cpp
  LIBS bcr_decoder_for_tests)
