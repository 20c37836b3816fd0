# Degraded images (tight crops, small modules, blur, uneven light, short
# bars, low PDF417 rows, add-ons) read through the page readers.
if(TARGET bcr_test_support AND TARGET fennick)
  bcr_add_test(test_robust_read
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RobustReadTest.cpp
    LIBS fennick parvel bcr_test_support)
endif()
