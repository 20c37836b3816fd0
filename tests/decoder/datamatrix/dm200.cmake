if(TARGET bcr_test_support)
  bcr_add_test(test_dm200
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dm200CipherTest.cpp ${CMAKE_CURRENT_LIST_DIR}/dm200DataTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dm200PageTest.cpp
    LIBS bcr_decoder_for_tests bcr_test_support)
endif()
