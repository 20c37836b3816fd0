# Whole-image decoding.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/WholeImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PassLoop.cpp
)
