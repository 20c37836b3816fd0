# The page-image component and page acquisition.
if(TARGET QMBIMG)
  # Scripted stand-ins for the component, for acquisition's failure paths.
  foreach(variant full nomirror nomono)
    add_library(bcr_fake_qmbimg_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/FakeComponent.cpp)
    set_target_properties(bcr_fake_qmbimg_${variant} PROPERTIES
      OUTPUT_NAME QMBIMG
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake-qmbimg-${variant}/DPL)
    target_include_directories(bcr_fake_qmbimg_${variant} PRIVATE ${CMAKE_SOURCE_DIR})
  endforeach()
  target_compile_definitions(bcr_fake_qmbimg_nomirror PRIVATE FAKE_WITHOUT_MIRROR)
  target_compile_definitions(bcr_fake_qmbimg_nomono PRIVATE FAKE_WITHOUT_MONO)

  bcr_add_test(test_imaging
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AcquisitionTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ComponentTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AcquisitionPathsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/DepthsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/HostileFilesTest.cpp
    LIBS bcr_acquire PkgConfig::BCR_LEPT PkgConfig::BCR_PNG_JPEG PkgConfig::BCR_TIFF z
         ${CMAKE_DL_LIBS})
  target_compile_definitions(test_imaging PRIVATE
    BCR_FAKE_COMPONENT_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake-qmbimg-")
  add_dependencies(test_imaging bcr_fake_qmbimg_full bcr_fake_qmbimg_nomirror bcr_fake_qmbimg_nomono)
  bcr_place_imaging_component(test_imaging)
endif()
