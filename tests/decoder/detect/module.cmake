bcr_add_test(test_module_estimator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModuleEstimatorTest.cpp
  LIBS bcr_decoder_for_tests)
