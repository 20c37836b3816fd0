# Data Matrix ECC 200 cipher and the Data Matrix cipher base.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CipherDataMatrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherDataMatrix200.cpp
)
