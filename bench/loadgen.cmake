# The load generator is a client program, not a Google Benchmark.
add_executable(loadgen loadgen.cpp)
target_link_libraries(loadgen PRIVATE hearth_net)
