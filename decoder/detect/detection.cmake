# The detection engine: orientation tiles, candidate regions, verification
# and the per-pass detection driver.
list(APPEND BCR_DETECT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Tile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TileGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Candidate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegionVerifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Detector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MatrixFinders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QrFinder.cpp
)
