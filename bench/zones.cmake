# Loads a generated world with the allocator the server runs with (hearth_zones
# brings it).
hearth_bench(zones SOURCES zones_bench.cpp grid_world.cpp DEPS hearth_zones hearth_attr hearth_config hearth_logging)
