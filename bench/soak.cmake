# The soak client that scripts/soak runs against a server: plain sockets and
# OpenSSL's client, no library of the server's.
add_executable(soak soak.cpp)
target_link_libraries(soak PRIVATE OpenSSL::SSL Threads::Threads)
