# QR Code Model 2 cipher and the QR pipeline common to every model.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CipherQR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherQRModel2.cpp
)
