/* The shared library of the threads program: the program links it, so the debugger lists it
   among the loaded libraries, and calls into it before its threads start. */
#pragma once

extern int fixture_lib_bias;
int fixture_lib_value(int x);
