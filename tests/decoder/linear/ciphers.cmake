# Scan-line measurement, check digits and the linear ciphers and decoders.
bcr_add_test(test_linear_ciphers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EdgeProfileTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CheckDigitTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EanTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Code128Test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Code39Test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CodabarTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TwoOfFiveTest.cpp
  LIBS bcr_decoder_for_tests)
