# What a web request says about itself: its path, its forwarded addresses, its
# origin, its host. Built from those sources alone, without the coroutines around them.
hearth_fuzz(web_request SOURCES web_request.cpp
  ${PROJECT_SOURCE_DIR}/src/web/internal/address.cpp
  ${PROJECT_SOURCE_DIR}/src/web/internal/files.cpp
  ${PROJECT_SOURCE_DIR}/src/web/internal/origin.cpp
  ${PROJECT_SOURCE_DIR}/src/web/internal/redirect.cpp
  DEPS hearth_net hearth_logging hearth_text)
target_include_directories(fuzz_web_request PRIVATE ${PROJECT_SOURCE_DIR}/src)
