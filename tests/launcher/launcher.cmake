# The setup launcher: its core with a fake platform, the Linux platform
# pieces, the helper library's exports, and the real window under Xvfb.
if(TARGET tessaro_core)
  bcr_add_test(test_launcher_core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenuFilesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LanguageTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/PageTest.cpp
    LIBS tessaro_core)
  bcr_add_test(test_launcher_platform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlatformTest.cpp
    LIBS tessaro_platform InstMsg)

  add_test(NAME launcher_instmsg_exports
    COMMAND ${CMAKE_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:InstMsg>
            kMSGGetCommandParam kMSGStringToDword kMSGPostMessage)
endif()
