bcr_add_test(test_detect_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GreyImageTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PyramidTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HistogramTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FiltersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/GeometryTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/BigIntTest.cpp
  LIBS bcr_decoder_for_tests)
target_compile_definitions(test_detect_image PRIVATE
  BCR_IMAGE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
