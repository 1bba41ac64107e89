# Any line a player can type, run as a command in a small world.
hearth_fuzz(command SOURCES cmd_command.cpp DEPS hearth_cmd hearth_attr hearth_players hearth_message)
