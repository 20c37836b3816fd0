add_library(bcr_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/TestPages.cpp)
target_include_directories(bcr_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
bcr_add_test(test_support SOURCES ${CMAKE_CURRENT_LIST_DIR}/SupportTest.cpp LIBS bcr_test_support)
