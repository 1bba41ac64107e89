hearth_bench(text SOURCES text_bench.cpp DEPS hearth_text)
