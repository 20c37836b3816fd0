# Reader framework, region decoding and the region locator.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RegionDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReaderBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Locator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocateLinear.cpp
)
