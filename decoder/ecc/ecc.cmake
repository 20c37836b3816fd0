# Error-correction arithmetic: Galois fields and the Reed-Solomon codec.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GaloisField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReedSolomon.cpp
)
