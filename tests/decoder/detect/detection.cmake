# The detection engine on its own: tiles, candidates, verification and the
# per-pass driver (linked with the decoder's control variables for the poll).
bcr_add_test(test_detection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetectionTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TileScanTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RegionVerifierTest.cpp
          $<TARGET_OBJECTS:parvel_control>
  LIBS bcr_detect bcr_test_support)

# Whole-image mode of the decoder on made pages (needs the region decode).
bcr_add_test(test_detection_whole_page
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetectionWholePageTest.cpp
  LIBS bcr_decoder_for_tests bcr_test_support)
