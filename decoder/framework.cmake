# Reader framework, region decoding and the region locator.
list(APPEND BCR_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RegionDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReaderBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Locator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocateLinear.cpp
)

# Reader factories: a reader's fragment appends "<selector>:<function>" to
# BCR_READER_FACTORIES (see decoder/ReaderBase.h). Once every fragment has
# been read, the table of factories is written into a generated source of the
# decoder library.
function(bcr_write_reader_factory_table)
  set(decls "")
  set(rows "")
  set(seen "")
  foreach(entry IN LISTS BCR_READER_FACTORIES)
    if(NOT entry MATCHES "^([0-9]+):([A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "BCR_READER_FACTORIES: bad entry '${entry}' (want selector:function)")
    endif()
    set(sel ${CMAKE_MATCH_1})
    set(fn ${CMAKE_MATCH_2})
    if(sel IN_LIST seen)
      message(FATAL_ERROR "BCR_READER_FACTORIES: two factories for selector ${sel}")
    endif()
    list(APPEND seen ${sel})
    string(APPEND decls "bcrCReaderBase* ${fn}();\n")
    string(APPEND rows "    {${sel}, &${fn}},\n")
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/generated/ReaderFactories.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT
"// Generated from BCR_READER_FACTORIES by decoder/framework.cmake.
#include \"decoder/ReaderBase.h\"

${decls}
extern const bcrReaderFactoryEntry bcrReaderFactoryTable[] = {
${rows}    {-1, nullptr},
};
" @ONLY)
  target_sources(bcr_decoder PRIVATE ${out})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bcr_write_reader_factory_table)
