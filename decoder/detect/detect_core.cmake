# Shared core of the detection engine.
list(APPEND BCR_DETECT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Cancellation.cpp
)
list(APPEND BCR_DETECT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Geometry.cpp
)
