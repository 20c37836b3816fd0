# Reader framework, region decoding and the region locator.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RegionDecoder.cpp
)
