# Any bytes as a zone file, loaded beside a small zone it can link to, as the
# server loads and as the checker does.
hearth_fuzz(zones_load SOURCES zones_load.cpp DEPS hearth_zones hearth_recordjar hearth_attr hearth_event hearth_logging)
