# The linear reader and its engine, registered as the reader of selector 0.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LinearEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadLinear.cpp
)
list(APPEND BCR_READER_FACTORIES "0:bcrNewReadLinear")
