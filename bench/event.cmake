# Memory per pending event is read from glibc's allocator (mallinfo2), so this
# benchmark is not linked with tcmalloc.
hearth_bench(event SOURCES event_bench.cpp DEPS hearth_event hearth_attr)
