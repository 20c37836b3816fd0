# QR Code and Micro QR on made pages, through the exported functions of both
# libraries (libfennick brings the decoder library along).
if(TARGET bcr_test_support)
  bcr_add_test(test_qr_page
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QrPageTest.cpp
    LIBS fennick parvel bcr_test_support)
endif()

# The grid sampler on its own (internal functions, statically linked).
if(TARGET bcr_test_support)
  bcr_add_test(test_qr_sampler
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QrGridSamplerTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
