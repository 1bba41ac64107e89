# The load generator and the echo server it is compared with are client-side
# programs, not Google Benchmarks: plain epoll, no library of the server's.
add_executable(loadgen loadgen.cpp)
target_link_libraries(loadgen PRIVATE Threads::Threads)
add_executable(echo_server echo.cpp)
target_link_libraries(echo_server PRIVATE Threads::Threads)
