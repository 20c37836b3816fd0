# bcrread: its output forms, and the program end to end.
if(TARGET bcrread_output)
  bcr_add_test(test_bcrread_output SOURCES ${CMAKE_CURRENT_LIST_DIR}/OutputTest.cpp LIBS bcrread_output)
endif()
if(TARGET bcrread AND TARGET bcr_test_support)
  bcr_add_test(test_bcrread
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BcrreadTest.cpp
    LIBS bcr_test_support PkgConfig::BCR_LEPT)
  target_compile_definitions(test_bcrread PRIVATE BCRREAD_PATH="$<TARGET_FILE:bcrread>")
  add_dependencies(test_bcrread bcrread)
endif()
