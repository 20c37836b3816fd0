# Data Matrix ECC 000-140 cipher.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CipherDataMatrix140.cpp
)
