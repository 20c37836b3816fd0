# The linear reader and its engine (reader selector 0).
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LinearEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadLinear.cpp
)
