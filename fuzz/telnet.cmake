# The telnet layer of a connection: its state machine, GMCP and output shaping.
# Built from their sources, which need no sockets.
hearth_fuzz(telnet SOURCES comms_telnet.cpp
  ${PROJECT_SOURCE_DIR}/src/comms/internal/telnet.cpp
  ${PROJECT_SOURCE_DIR}/src/comms/internal/gmcp.cpp
  ${PROJECT_SOURCE_DIR}/src/comms/internal/output.cpp
  DEPS hearth_text nlohmann_json::nlohmann_json)
target_include_directories(fuzz_telnet PRIVATE ${PROJECT_SOURCE_DIR}/src)
