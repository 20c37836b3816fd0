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
