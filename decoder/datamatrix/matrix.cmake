# Matrix reader, symbol location and module-grid demodulation.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ModuleGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Demodulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocateMatrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadMatrix.cpp
)
