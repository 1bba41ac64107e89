# What a door adds to walking: the veto question the move command asks every
# narrative, and a player's open-and-close through the command layer.
hearth_bench(doors SOURCES doors_bench.cpp DEPS hearth_cmd hearth_attr hearth_players)
