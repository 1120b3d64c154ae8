"""Runs a Python test script (the arguments: the script and its own arguments) as __main__, with
a watchdog: a script still running after XQ_TEST_WATCHDOG seconds (default 280, short of CTest's
time limit of 300) prints where each of its threads is and ends with status 1. CTest would end it
a little later without a word; the tracebacks say which call never returned.
"""
import faulthandler
import os
import runpy
import sys

faulthandler.dump_traceback_later(float(os.environ.get("XQ_TEST_WATCHDOG", "280")), exit=True)
script = os.path.abspath(sys.argv[1])
sys.argv = sys.argv[1:]
sys.path[0] = os.path.dirname(script)
runpy.run_path(script, run_name="__main__")
