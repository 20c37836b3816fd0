# The linear reader and its engine, registered as the reader of selector 0.
set(BCR_LINEAR_READER_DIR ${CMAKE_CURRENT_LIST_DIR})
list(APPEND BCR_DECODER_SOURCES
  ${BCR_LINEAR_READER_DIR}/LinearEngine.cpp
  ${BCR_LINEAR_READER_DIR}/ReadLinear.cpp
)
list(APPEND BCR_READER_FACTORIES "0:bcrNewReadLinear")

# Decoders of the other linear symbologies join the engine once their sources
# are part of the build.
function(bcr_enable_linear_decoders)
  foreach(pair "Code39:CODE39" "Code128:CODE128" "Codabar:CODABAR" "2of5:2OF5")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 flag)
    if("${BCR_LINEAR_READER_DIR}/Decoder${file}.cpp" IN_LIST BCR_DECODER_SOURCES)
      set_property(SOURCE ${BCR_LINEAR_READER_DIR}/LinearEngine.cpp APPEND PROPERTY
                   COMPILE_DEFINITIONS BCR_HAVE_${flag})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bcr_enable_linear_decoders)
