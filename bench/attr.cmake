# Memory per thing is read from glibc's allocator (mallinfo2), so this benchmark
# is not linked with tcmalloc.
hearth_bench(attr SOURCES attr_bench.cpp DEPS hearth_attr)
