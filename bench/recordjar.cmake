hearth_bench(recordjar SOURCES recordjar_bench.cpp DEPS hearth_recordjar)
# Measured with the allocator the server runs with: Read is mostly allocation.
target_link_libraries(bench_recordjar PRIVATE hearth_allocator)
