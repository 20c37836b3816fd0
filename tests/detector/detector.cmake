# The detector library through its exports (linked against libfennick.so,
# which brings the decoder library along).
bcr_add_test(test_detector
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetectorTest.cpp
  LIBS fennick bcr_test_support)

add_test(NAME detector_exports
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:fennick>
          bcrDetectSymbols bcrReadSymbols bcrDeleteSymbolList bcrDeleteDetectedInfoList
          Suspend Resume Terminate)
