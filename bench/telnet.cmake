hearth_bench(telnet SOURCES telnet_bench.cpp DEPS hearth_telnet hearth_comms)
