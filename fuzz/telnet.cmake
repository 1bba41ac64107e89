# The telnet layer of a connection: its option machine, GMCP and output shaping.
hearth_fuzz(telnet SOURCES telnet_protocol.cpp DEPS hearth_telnet)
# The erase key's handling of input lines.
hearth_fuzz(fixdel SOURCES telnet_fixdel.cpp DEPS hearth_telnet)
