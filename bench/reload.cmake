# A reload's cost on the shipped world and on a generated one: the check beside
# the live world and the swap's pause, with the allocator the server runs with.
hearth_bench(reload SOURCES reload_bench.cpp grid_world.cpp DEPS hearth_check_rules hearth_zones hearth_event hearth_attr hearth_config hearth_logging hearth_allocator)
target_compile_definitions(bench_reload PRIVATE HEARTH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
