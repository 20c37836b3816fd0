# Module-size estimation (used by detection and by the readers).
list(APPEND BCR_DETECT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ModuleEstimator.cpp
)
