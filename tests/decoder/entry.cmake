bcr_add_test(test_decoder_entry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EntryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PassLoopTest.cpp
  LIBS bcr_decoder_for_tests)

# The shared libraries export exactly their published C functions.
add_test(NAME decoder_exports
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:parvel>
          bcrDecodeSymbols bcrDeleteDecodedInfoList Suspend Resume Terminate)

# The public header compiled as 32-bit code pins the 32-bit word positions
# of the records through its static assertions.
add_test(NAME public_header_32bit_layout
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check_header_m32.sh ${CMAKE_SOURCE_DIR}/include)
