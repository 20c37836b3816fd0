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

if(TARGET tessaro)
  add_executable(launcher_window_tool ${CMAKE_CURRENT_LIST_DIR}/WindowTool.cpp)
  target_link_libraries(launcher_window_tool PRIVATE tessaro_window)
  add_dependencies(launcher_window_tool tessaro)
  # The sample medium in a real window under Xvfb: drawing, an installer
  # reporting through libInstMsg.so, the report to a parent, a second start.
  add_test(NAME launcher_window_xvfb
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_test.sh
            $<TARGET_FILE_DIR:tessaro> $<TARGET_FILE:launcher_window_tool>)
  set_tests_properties(launcher_window_xvfb PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
endif()
