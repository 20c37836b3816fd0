# Region decoding through the exported region mode, the region locator's
# corner operations, and the framework's region geometry.
if(TARGET bcr_test_support)
  bcr_add_test(test_region
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegionTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
