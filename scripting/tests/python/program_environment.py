"""The environment of the programs that the script tests start.

The .sanitized runs of the tests load the sanitized module into python3 with clang's
AddressSanitizer runtime preloaded and the sanitizers' options set (see xq_add_python_test in
cmake/xq.cmake). The programs that a test starts (XQ-sim, the simulated board, the stand-ins, the
binutils, qemu, gdb) are built without the sanitizers: they get the environment without those
variables. A Python child that imports the module keeps them, and inherits the test's own
environment as it is.
"""
import os

SANITIZER_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                       "PYTHONMALLOC")


def program_environment(base=None, **variables):
    """The environment (os.environ unless base is given) without the sanitizers' variables, with
    the variables given added."""
    environment = {name: value for name, value in (os.environ if base is None else base).items()
                   if name not in SANITIZER_VARIABLES}
    environment.update(variables)
    return environment
