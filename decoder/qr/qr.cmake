# QR Code ciphers and the matrix cipher interface.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MatrixCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherQR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherQRModel2.cpp
)
