# The reader plug-in: its exports, its native parts, and the Java host in a
# real JVM.
if(TARGET Orvant)
  add_test(NAME plugin_exports
    COMMAND ${CMAKE_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:Orvant>
            fnReadSymbols fnSetDecodedResult fnHasNext fnGetNext fnGetContents fnRelease
            ConvertErrorCodeBarcode
            Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_readSymbols
            Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_hasNext
            Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_getNext
            Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_getContents
            Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_release)
endif()

if(TARGET Orvant AND TARGET orvant_jar)
  include(UseJava)
  # The Java host: OrvantTest in a real JVM.
  add_jar(orvant_test_jar SOURCES ${CMAKE_CURRENT_LIST_DIR}/java/OrvantTest.java
          INCLUDE_JARS orvant_jar OUTPUT_NAME orvant-test
          OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/plugin)
  set(plugin_classpath $<TARGET_PROPERTY:orvant_jar,JAR_FILE>:$<TARGET_PROPERTY:orvant_test_jar,JAR_FILE>)
  set(plugin_java_env LC_ALL=C.UTF-8)
  if(BCR_SANITIZE)
    # The instrumented plug-in inside the JVM: the runtime comes first, and
    # the JVM's own signal use and allocations are left alone.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE plugin_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND plugin_java_env LD_PRELOAD=${plugin_asan_runtime}
         ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:abort_on_error=1)
  endif()

  # Real pages through the real page-image component beside libOrvant.so.
  add_test(NAME plugin_java_pages
    COMMAND ${Java_JAVA_EXECUTABLE} -Djava.awt.headless=true
            -Djava.library.path=$<TARGET_FILE_DIR:Orvant> -cp ${plugin_classpath}
            OrvantTest pages ${CMAKE_CURRENT_BINARY_DIR}/plugin/pages ${plugin_classpath}
            $<TARGET_FILE_DIR:Orvant>)
  set_tests_properties(plugin_java_pages PROPERTIES ENVIRONMENT "${plugin_java_env}")

  # The installed plug-in, jar and component read the sample page.
  add_test(NAME plugin_installed_reads_sample
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
            ${Java_JAVA_EXECUTABLE} ${CMAKE_CURRENT_BINARY_DIR}/plugin/install
            ${CMAKE_SOURCE_DIR}/samples/sample-matrix.png)
  set_tests_properties(plugin_installed_reads_sample PROPERTIES ENVIRONMENT "${plugin_java_env}")

  # A copy of the plug-in beside a scripted stand-in for the page-image
  # component (same depth in the build tree, so its run path still finds the
  # two libraries).
  set(plugin_scripted_dir ${CMAKE_BINARY_DIR}/plugin-scripted)
  add_library(bcr_plugin_scripted_qmbimg SHARED
    ${CMAKE_SOURCE_DIR}/tests/imaging/FakeComponent.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeScript.cpp)
  set_target_properties(bcr_plugin_scripted_qmbimg PROPERTIES
    OUTPUT_NAME QMBIMG LIBRARY_OUTPUT_DIRECTORY ${plugin_scripted_dir}/DPL)
  target_include_directories(bcr_plugin_scripted_qmbimg PRIVATE ${CMAKE_SOURCE_DIR})
  add_custom_command(OUTPUT ${plugin_scripted_dir}/libOrvant.so
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Orvant> ${plugin_scripted_dir}/libOrvant.so
    DEPENDS Orvant $<TARGET_FILE:Orvant>)
  add_custom_target(bcr_plugin_scripted ALL
    DEPENDS ${plugin_scripted_dir}/libOrvant.so bcr_plugin_scripted_qmbimg)
  add_test(NAME plugin_java_component
    COMMAND ${Java_JAVA_EXECUTABLE} -Djava.awt.headless=true
            -Dorvant.library=${plugin_scripted_dir}/libOrvant.so -cp ${plugin_classpath}
            OrvantTest component ${CMAKE_CURRENT_BINARY_DIR}/plugin/component
            ${CMAKE_CURRENT_BINARY_DIR}/plugin/component/script)
  set_tests_properties(plugin_java_component PROPERTIES ENVIRONMENT
    "${plugin_java_env};BCR_FAKE_SCRIPT=${CMAKE_CURRENT_BINARY_DIR}/plugin/component/script")
endif()

if(TARGET bcr_plugin_core)
  bcr_add_test(test_plugin_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/PluginPartsTest.cpp
               LIBS bcr_plugin_core)
endif()

if(TARGET Orvant AND TARGET bcr_test_support)
  # The exported native functions, with the real component beside the plug-in.
  bcr_add_test(test_plugin_native SOURCES ${CMAKE_CURRENT_LIST_DIR}/NativeExportsTest.cpp
               LIBS Orvant bcr_test_support)
endif()

if(TARGET bcrread AND TARGET bcr_test_support)
  bcr_add_test(test_bcrread_encoding SOURCES ${CMAKE_CURRENT_LIST_DIR}/BcrreadEncodingTest.cpp
               LIBS bcr_test_support)
  target_compile_definitions(test_bcrread_encoding PRIVATE BCRREAD_PATH="$<TARGET_FILE:bcrread>")
  add_dependencies(test_bcrread_encoding bcrread)
endif()
