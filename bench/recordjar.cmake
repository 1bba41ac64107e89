hearth_bench(recordjar SOURCES recordjar_bench.cpp DEPS hearth_recordjar)
# Measured with the allocator the server runs with: Read is mostly allocation.
if(HEARTH_USE_TCMALLOC)
  find_library(HEARTH_TCMALLOC_LIBRARY tcmalloc REQUIRED)
  target_link_libraries(bench_recordjar PRIVATE ${HEARTH_TCMALLOC_LIBRARY})
endif()
