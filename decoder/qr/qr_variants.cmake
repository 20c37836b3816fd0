# QR Code Model 1 and Micro QR ciphers.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CipherQRModel1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherMicroQR.cpp
)
# QR and Micro QR grids sampled from the finder patterns.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QrGridSampler.cpp
)
