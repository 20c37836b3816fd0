# Matrix reader, symbol location, module-grid demodulation and the matrix
# cipher interface every Data Matrix and QR cipher derives from.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ModuleGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MatrixCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Demodulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocateMatrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadMatrix.cpp
)
# The matrix reader serves 'M' regions (reader selector 2).
list(APPEND BCR_READER_FACTORIES "2:bcrNewReadMatrix")
