# The backspace handling of input lines. Built from its source alone: the rest of
# the connection code is coroutines that clang 14 cannot compile with these flags.
hearth_fuzz(fixdel SOURCES comms_fixdel.cpp ${PROJECT_SOURCE_DIR}/src/comms/internal/fixdel.cpp
  DEPS hearth_unicode)
target_include_directories(fuzz_fixdel PRIVATE ${PROJECT_SOURCE_DIR}/src)
