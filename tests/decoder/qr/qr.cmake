bcr_add_test(test_qr_cipher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CipherQRTest.cpp ${CMAKE_CURRENT_LIST_DIR}/QRDataTest.cpp
  LIBS bcr_decoder_for_tests)
target_compile_definitions(test_qr_cipher PRIVATE BCR_QR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
