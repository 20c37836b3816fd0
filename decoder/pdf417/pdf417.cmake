# PDF417: the stacked reader and the PDF417 cipher.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Pdf417Tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherPDF417.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StackedPatterns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StackedScanLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadStacked.cpp
)
