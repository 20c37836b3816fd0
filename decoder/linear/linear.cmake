# Bar and space measurement, the linear decoding framework and the linear
# symbologies' decoders and ciphers.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/EdgeProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecoderBase1D.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckDigit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherEAN.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecoderEAN.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherCode128.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecoderCode128.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherCode39.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecoderCode39.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherCodabar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecoderCodabar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cipher2of5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Decoder2of5.cpp
)
