# The command layer's cost per command, with the allocator the server runs with
# (hearth_cmd brings it).
hearth_bench(cmd SOURCES cmd_bench.cpp DEPS hearth_cmd hearth_attr hearth_players hearth_message hearth_allocator hearth_logging)
