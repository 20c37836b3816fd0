# In-memory read time over a folder of page images (bench_corpus_read DIR).
bcr_add_bench(bench_corpus_read
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CorpusReadTime.cpp
  LIBS parvel PkgConfig::BCR_LEPT)
