"""Two reads of a MIPS board's state after a stop, in one run. First, a full read of the on-chip
trace buffer from Python through XQ beside the protocol client from C++, on one XQ-sim serving
the simulated board behind a BusBlaster, whose core records a word per executed instruction in
its EJTAG trace control block: after a traced run that fills the buffer,
ReadTrace of every entry, against bench/mips_trace_read_client_bench making the same requests in
the same run (the status inquiry, the control block's registers through the TAP, the buffer in
one request). The goal is at most 1.1 times the client's time.

The two sides take turns (the client runs between the script's rounds, each on a connection of
its own), and each figure is the best of its rounds, so that other work on the machine weighs on
both. Both sides check what they read: the script that each read gives the same words, the
client that its words are numbered one apart; and the script that both read as many words.

Then the FreeRTOS task list refreshed after a stop through XQ beside gdb-multiarch printing the
same tasks on qemu-mips -g, with XQ's probe exchanges, their floor and the host's share of XQ's
time (bench/freertos_task_refresh.py). Exits 0 when both goals are met.

Run by hand against a tree built with the deliverables, their tests and the benchmarks:
  cmake --build build/<tree> --target _XQscript XQ-sim mips_board mips_trace_read_client_bench \\
      freertos_fixture_build
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      /usr/bin/python3 bench/mips_trace_read_bench.py
"""
import os
import sys
import time
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
import client_comparison  # noqa: E402
import freertos_task_refresh  # noqa: E402

GOAL = 1.1
ROUNDS = 3
REPETITIONS = 10
# Long enough for the core's loop to fill the buffer many times over.
RUN_SECONDS = 0.2
BOARD = {"kind": "BusBlaster", "tap_items": ["tcb"]}
traced = {}


def traced_run(xq):
    """Traces a free run of the core, stopped when the buffer has wrapped; the entries."""
    configuration = xq.GetTraceSupport().getTcbRev1()
    configuration.setEnableTrace(True)
    xq.SetTraceConfig(configuration)
    xq.StartTrace()
    xq.Run()
    time.sleep(RUN_SECONDS)
    xq.Stop()
    xq.StopTrace()
    return xq.NumTraceEntries()


def script_times(identifier):
    """The best time of a full buffer read through XQ, on a connection of its own."""
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    xq.AddTarget(identifier)
    try:
        if not traced:
            traced["entries"] = traced_run(xq)
            traced["data"] = bytes(xq.ReadTrace(traced["entries"]))
        entries = traced["entries"]
        if entries <= 0 or len(traced["data"]) != 8 * entries:
            raise SystemExit("XQ read %d bytes of %d entries" % (len(traced["data"]), entries))

        def read():
            if bytes(xq.ReadTrace(entries)) != traced["data"]:
                raise SystemExit("XQ's read of the buffer changed between reads")
        return {"read_trace": min(timeit.repeat(read, repeat=REPETITIONS, number=1))}
    finally:
        xq.Disconnect()


def client_times(identifier):
    times = client_comparison.client_times("mips_trace_read_client_bench", identifier,
                                           REPETITIONS)
    if times.pop("words") != traced["entries"]:
        raise SystemExit("the client read another number of words than XQ's %d"
                         % traced["entries"])
    return times


def main():
    status = client_comparison.compare(
        {"read_trace": "ReadTrace of the full buffer"}, "XQ", script_times, client_times,
        ROUNDS, GOAL, BOARD)
    print("buffer: %d entries of 8 bytes" % traced["entries"])
    return freertos_task_refresh.main() or status


if __name__ == "__main__":
    sys.exit(main())
