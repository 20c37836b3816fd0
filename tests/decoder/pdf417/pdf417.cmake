# The PDF417 tables, cipher and stacked reader.
if(TARGET bcr_test_support)
  bcr_add_test(test_pdf417_cipher
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CipherPdf417Test.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
  bcr_add_test(test_pdf417_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadStackedTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
