hearth_fuzz(fold SOURCES text_fold.cpp DEPS hearth_text)
hearth_fuzz(colorize SOURCES text_colorize.cpp DEPS hearth_text)
