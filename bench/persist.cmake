# One save's cost: copying a player's state under the lock, and writing it.
hearth_bench(persist SOURCES persist_bench.cpp DEPS hearth_persist hearth_attr hearth_files hearth_allocator)
