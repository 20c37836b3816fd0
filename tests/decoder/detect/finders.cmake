# The matrix finders and their place in the detection driver.
bcr_add_test(test_matrix_finders
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MatrixFinderMergeTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MatrixFindersTest.cpp $<TARGET_OBJECTS:parvel_control>
  LIBS bcr_detect bcr_test_support)

bcr_add_test(test_qr_finder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QrFinderTest.cpp $<TARGET_OBJECTS:parvel_control>
  LIBS bcr_detect bcr_test_support)
