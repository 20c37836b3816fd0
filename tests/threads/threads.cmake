# Reads on several threads while another pauses and stops them, through the
# exports of both libraries. Built with the suite, and alone under
# ThreadSanitizer by scripts/tsan.sh. The cases that stop a library leave its
# stop flag set for the rest of the process, so each case runs as its own
# process (CTest runs every discovered case separately).
bcr_add_test(test_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThreadsTest.cpp
  LIBS fennick parvel bcr_test_support ${CMAKE_DL_LIBS})
target_compile_definitions(test_threads PRIVATE
  BCR_DECODER_FILE="$<TARGET_FILE_NAME:parvel>" BCR_DETECTOR_FILE="$<TARGET_FILE_NAME:fennick>")
