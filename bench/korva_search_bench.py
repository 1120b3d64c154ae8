"""A zoomed-out event search of a Korva real-time trace beside a scan of every packet, in one run.

The trace scenario program writes a trace of some hundred thousand packets (its "long"
scenario: calls, returns, moves, interrupts and counters over four hardware threads); the trace
object of a four-thread Korva 2.1 core on the chain server loads it with the packet-index
metric over the whole range (the view zoomed out). For metric values spread over that range,
each thread's SampleSearch(FIND_NEAREST_TO_METRIC) finds the first packet at or above the value
and describes it; the scan finds the same packet by reading every packet's value of the thread
(Samples of each task record over the whole range) and describes it with
SampleSearch(FIND_BY_PACKET_INDEX). Both must give the same result for every value. The
figures are the best of ROUNDS rounds each, taken in turns, so that other work on the machine
weighs on both. The goal: the search at least GOAL times faster than the scan. Exits 0 when it
is met.

Run by hand against a tree built with the deliverables:
  cmake --build build/<tree> --target _XQscript XQ-sim jtag_chain_server korva_trace_scenario
  XQ_SIM=build/<tree>/bin/XQ-sim PYTHONPATH=build/<tree>/python \\
      XQ_KORVA_TRACE_SCENARIO=build/<tree>/testing/korva_trace/korva_trace_scenario \\
      /usr/bin/python3 bench/korva_search_bench.py
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "scripting", "tests", "python"))

import XQscript  # noqa: E402
from program_environment import program_environment  # noqa: E402
from xq_korva_chain_identity_test import KorvaIdentityBoard  # noqa: E402

GOAL = 20.0
ROUNDS = 3
QUERIES = 16
PACKET_INDEX_METRIC = 8
RESOLUTION = 1000
FIND_NEAREST_TO_METRIC = 5
FIND_BY_PACKET_INDEX = 6
KORVA_2_1 = 4
GENERAL_THREAD = 12
THREADS = 4


def long_trace(directory):
    program = os.environ.get("XQ_KORVA_TRACE_SCENARIO", "")
    if not (program and os.access(program, os.X_OK)):
        sys.exit("XQ_KORVA_TRACE_SCENARIO names no program: %r" % program)
    raw = os.path.join(directory, "long.raw")
    done = subprocess.run([program, "long", raw], capture_output=True, text=True,
                          env=program_environment())
    if done.returncode != 0:
        sys.exit("%s long failed (%d): %s" % (program, done.returncode, done.stderr))
    return raw, json.loads(done.stdout)


def search(trace, thread, value):
    return trace.SampleSearch(FIND_NEAREST_TO_METRIC, thread, -1, 0, value)


def scan(trace, thread, records, maximum, value):
    """The first packet at or above the value among every packet's, then its description."""
    for record in range(records):
        for found, sample in trace.Samples(thread, record, 0, maximum + 1):
            if found >= value:
                return trace.SampleSearch(FIND_BY_PACKET_INDEX, thread, -1, sample, 0)
    return None


def timed(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def main():
    scratch = tempfile.mkdtemp(prefix="korva_search_bench_")
    board = KorvaIdentityBoard(KORVA_2_1, [GENERAL_THREAD] * THREADS).start()
    xq = XQscript.CreateXQ()
    try:
        xq.Disconnect()
        if len(xq.AddTarget(board.identifier)) != THREADS:
            sys.exit(xq.GetScanTargetLog(board.identifier))
        raw, model = long_trace(scratch)
        trace = xq.CreateRealTimeTrace()
        load_time, message = timed(lambda: trace.LoadAndProcessEventData(raw))
        if message:
            sys.exit("load: " + message)
        trace.SetTraceSettings(PACKET_INDEX_METRIC, RESOLUTION)
        maximum = trace.GetTraceSettings()[1]
        packets = model["packet_count"]
        # Per thread index, its task records; the values spread over the whole range, the
        # last still holding a packet above it on every thread.
        threads = [(t, len(thread["contexts"])) for t, thread in enumerate(model["threads"])]
        highest = min(thread["packets"][-1]["index"] for thread in model["threads"])
        values = [highest * (q + 1) // (QUERIES + 1) for q in range(QUERIES)]
        queries = [(t, records, v) for t, records in threads for v in values]
        best_search = best_scan = None
        for _ in range(ROUNDS):
            search_time, searched = timed(lambda: [search(trace, t, v) for t, _, v in queries])
            scan_time, scanned = timed(
                lambda: [scan(trace, t, records, maximum, v) for t, records, v in queries])
            if searched != scanned:
                for q, (a, b) in enumerate(zip(searched, scanned)):
                    if a != b:
                        sys.exit("query %r: search %r, scan %r" % (queries[q], a, b))
            best_search = search_time if best_search is None else min(best_search, search_time)
            best_scan = scan_time if best_scan is None else min(best_scan, scan_time)
        ratio = best_scan / best_search
        print("Korva event search: %d packets on %d threads, load %.3f s" %
              (packets, len(threads), load_time))
        print("  %d zoomed-out SampleSearch calls: %.6f s (%.1f us each)" %
              (len(queries), best_search, 1e6 * best_search / len(queries)))
        print("  scans of every packet for the same samples: %.6f s (%.1f us each)" %
              (best_scan, 1e6 * best_scan / len(queries)))
        print("  the search is %.1f times faster than the scan (goal: at least %.0f)" %
              (ratio, GOAL))
        print("  first result: %r" % (searched[0],))
        return 0 if ratio >= GOAL else 1
    finally:
        try:
            xq.Disconnect()
        finally:
            board.stop()
            shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
