# The cost of an inventory lock, with the block profile's recording off and on.
hearth_bench(locks SOURCES locks_bench.cpp DEPS hearth_attr)
