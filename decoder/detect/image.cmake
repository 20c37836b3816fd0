# Grey images, pyramid, histograms, level conversion, 1-D filters, big
# integers.
list(APPEND BCR_DETECT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GreyImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImagePyramid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Histogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelConversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Filters1D.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BigInt.cpp
)
