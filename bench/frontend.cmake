# The throttle's memory is read from the allocator the server runs with.
hearth_bench(frontend SOURCES frontend_bench.cpp DEPS hearth_frontend)
if(HEARTH_USE_TCMALLOC)
  find_library(HEARTH_TCMALLOC_LIBRARY tcmalloc REQUIRED)
  target_compile_definitions(bench_frontend PRIVATE HEARTH_HAVE_TCMALLOC)
  target_link_libraries(bench_frontend PRIVATE ${HEARTH_TCMALLOC_LIBRARY})
endif()
