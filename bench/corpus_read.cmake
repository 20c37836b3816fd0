# In-memory read time over a folder of page images (bench_corpus_read DIR [REPEATS [detector]]).
bcr_add_bench(bench_corpus_read
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CorpusReadTime.cpp
  LIBS fennick parvel PkgConfig::BCR_LEPT)
