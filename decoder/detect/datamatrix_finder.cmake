# The Data Matrix finder: candidates from the solid L and the timing sides.
list(APPEND BCR_DETECT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DataMatrixFinder.cpp
)
