# The CMake flags of the test builds (scripts/test, scripts/test-windows):
# RelWithDebInfo with line tables only (-g1), which are all that a failing
# test's backtrace needs and compile in a quarter less time than full
# debugging information.
sv_line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
