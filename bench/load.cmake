# The page-loading path: acquisition to the grey page against a bare decode of
# the same file with the same codec library, per format.
if(TARGET bcr_acquire AND TARGET QMBIMG)
  bcr_add_bench(bench_load
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoadBench.cpp
    LIBS bcr_acquire PkgConfig::BCR_LEPT PkgConfig::BCR_PNG_JPEG PkgConfig::BCR_TIFF
         PkgConfig::BCR_POPPLER_CPP)
  bcr_place_imaging_component(bench_load)
endif()
