"""The RIOT awareness on the simulated board through XQ from python3, with the RIOT-shaped program
(testing/riot_fixture) run to riot_stop: main runs, idle, worker and logger wait in the struct
gpctx each saved 16 bytes above its thread's stack pointer, at process ids 1, 5 and 11 of the
kernel's thread array. Against gdb-multiarch reading the kernel's array and contexts in the
program's Linux build stopped at the same function under qemu-user (riot_oracle.py carries gdb's
addresses over to the board build by nm's symbols):
- switched on at the stop, the awareness makes the core's OS RIOT (kind 8; the program's
  sched_run reveals it), and the core's child threads are the array's live threads in the order
  of their process ids, announced with gdb's names;
- XQ's evaluator reads the array, the count and each thread's context address as gdb does;
- every register a waiting thread's context keeps reads through XQ as gdb's value of the member:
  the marker values exactly, the stack and frame pointers as the same offset into the threads'
  stacks, the return address and the resume point as the same offset into the same function;
- s0 written through the waiting worker reads back from it and from its context's word in
  memory, and worker, run on until riot_resumed, stores the written value as the register it
  resumed with;
- the running thread's registers are the core's own.
Both byte orders."""
import os
import sys
import unittest

import XQscript  # noqa: F401
from xq_sim_fixture import announced_names, build_directory, core_address, halts
import xq_sim_fixture

FIXTURES = os.path.join(build_directory(), "testing", "riot_fixture")
sys.path.insert(0, FIXTURES)
import riot_fixture_paths  # noqa: E402
sys.path.insert(0, os.path.dirname(riot_fixture_paths.SOURCE))
import riot_oracle  # noqa: E402

SOFTWARE = 0
DOWNLOAD_AND_SYMBOLS = 0x3
RIOT_KIND = 8
MARKERS = {"idle": 0x01000000, "worker": 0x55000000, "logger": 0x0B000000}
# The registers that carry the marker plus their number.
DATA = [n for n in range(1, 29) if n != 26]
# The context word that keeps s0 (r16), and the words of a row of riot_seen.
S0_WORD = 15
SEEN_WORDS = 34
WORKER_PID = 5
WRITTEN = 0x5A5A0016


class XQRiotBoardTest(unittest.TestCase):
    maxDiff = None

    def test_threads_registers_and_writes_match_gdb(self):
        rows = riot_oracle.rows()
        self.assertEqual(sorted(rows), ["riot_be", "riot_le"])
        for name, (_, order, board, _) in sorted(rows.items()):
            with self.subTest(build=name):
                expected = riot_oracle.board_expectation(name)
                xq_sim_fixture.on_halted_board("big" if order == "be" else "little", "mips32",
                                               board, lambda xq, _: self.check(xq, expected))

    def check(self, xq, expected):
        core = xq.GetCurrentTarget()
        xq.LoadProgramFileEx(expected["board"], False, DOWNLOAD_AND_SYMBOLS)
        self.assertEqual(xq.GetOSInfo()[0], 0)
        xq.WriteRegister("pc", core_address(expected["start"]))
        made = xq.CreateBreakpoint(SOFTWARE, "riot_stop")
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        self.assertEqual(xq.ReadRegister("pc"), expected["stop"])
        self.assertEqual(xq.SetOSFeature(core, RIOT_KIND, 0, 1), 0)
        self.assertEqual(xq.GetOSInfo()[0], RIOT_KIND)
        self.check_kernel(xq, expected)
        core_pc, core_sp = xq.ReadRegister("pc"), xq.ReadRegister("sp")

        status = xq.GetThreadStatus()
        children = xq.GetChildThreads()
        threads = expected["threads"]
        self.assertEqual(children, status[5])
        names = announced_names(status)
        self.assertEqual([names[child] for child in children],
                         [thread["title"] for thread in threads])
        for child, thread in zip(children, threads):
            xq.SelectTarget(child)
            with self.subTest(thread=thread["title"]):
                if thread["running"]:
                    self.assertEqual(xq.ReadRegister("pc"), core_pc)
                    self.assertEqual(xq.ReadRegister("sp"), core_sp)
                    continue
                registers = thread["registers"]
                shown = {register: xq.ReadRegister(register) for register in registers}
                self.assertEqual(shown, registers)
                marker = MARKERS[thread["name"]]
                self.assertEqual({n: shown["r%d" % n] for n in DATA},
                                 {n: marker + n for n in DATA})
        xq.SelectTarget(core)
        self.check_write(xq, core, children, expected)

    def check_kernel(self, xq, expected):
        """The array, the count and each live thread's context address as XQ's evaluator reads
        them in the board build."""
        self.assertEqual(int(xq.EvaluateExpression("sched_num_threads")), expected["count"])
        self.assertEqual(int(xq.EvaluateExpression(
            "sizeof(sched_threads)/sizeof(sched_threads[0])")), expected["capacity"])
        for thread in expected["threads"]:
            if not thread["running"]:
                self.assertEqual(int(xq.EvaluateExpression(
                    "(unsigned long)(sched_threads[%d]->sp + 16)" % thread["index"])),
                    thread["context"])

    def check_write(self, xq, core, children, expected):
        """s0 written through the waiting worker lands in its context's word, which the core
        reads back from memory; run on, worker resumes with it and stores it in its row of
        riot_seen, beside the marker values of the registers not written."""
        index = [thread["name"] for thread in expected["threads"]].index("worker")
        worker = expected["threads"][index]
        xq.SelectTarget(children[index])
        self.assertIs(xq.WriteRegister("r16", WRITTEN), True)
        self.assertEqual(xq.ReadRegister("r16"), WRITTEN)
        xq.SelectTarget(core)
        slot = core_address(worker["context"] + 4 * S0_WORD)
        self.assertEqual(list(xq.ReadMemoryBlock(slot, 1, 4)), [WRITTEN])
        made = xq.CreateBreakpoint(SOFTWARE, "riot_resumed")
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq, 120))
        xq.ClearAllBreakpoints()
        xq.SelectTarget(core)
        self.assertEqual(xq.ReadRegister("pc"), expected["resumed"])
        row = core_address(expected["seen"] + 4 * SEEN_WORDS * WORKER_PID)
        seen = list(xq.ReadMemoryBlock(row, SEEN_WORDS, 4))
        wanted = {n: MARKERS["worker"] + n for n in DATA}
        wanted[16] = WRITTEN
        self.assertEqual({n: seen[n] for n in DATA}, wanted)


if __name__ == "__main__":
    unittest.main()
