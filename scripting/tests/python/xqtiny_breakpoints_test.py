"""XQtiny breakpoints from Python against XQ-sim serving the simulated board, in both byte orders.

The board runs its demo program, whose endless loop calls demo_tick once a round and counts the
rounds in demo_counter: a breakpoint on demo_tick, or a store watch on demo_counter, stops the
core once a round, and the counter tells how many rounds ran between two stops. Addresses and
code bytes come from the program's ELF (the MIPS nm and objdump)."""
import json
import os
import subprocess
import sys
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder, elf_symbols

SOFTWARE, HARDWARE_CODE, HARDWARE_DATA = 0, 1, 2
NO_BREAKPOINT = 2 ** 64 - 1
HITS = 3
# Polls of the run state before a core that should have stopped counts as running on.
STATE_POLLS = 1000000
BREAKPOINT_STOPS = ("sw_break", "hw_break")


def message_of(error):
    return str(error).split(" in parameter '")[0]


def elf_bytes(elf, address, count):
    """The bytes of the ELF at the address, as objdump shows the sections' contents."""
    listing = subprocess.run(
        ["mips-linux-gnu-objdump", "-s", "--start-address=0x%x" % address,
         "--stop-address=0x%x" % (address + count), elf],
        check=True, stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    data = b""
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) > 1 and fields[0].startswith("8000"):
            for word in fields[1:5]:
                if all(c in "0123456789abcdef" for c in word):
                    data += bytes.fromhex(word)
    return list(data[:count])


def instruction_at(elf, address):
    """The mnemonic of the instruction at the address, as objdump disassembles it."""
    listing = subprocess.run(
        ["mips-linux-gnu-objdump", "-d", "--start-address=0x%x" % address,
         "--stop-address=0x%x" % (address + 4), elf],
        check=True, stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    for line in listing.splitlines():
        if line.strip().startswith("%x:" % address):
            return line.split("\t")[2].strip()
    raise AssertionError("no instruction at 0x%x" % address)


def memory_bytes(tiny, address, count):
    return [tiny.ReadMemory(address + i, 1) for i in range(count)]


def run_to_stop(tiny):
    """Resumes the core and returns the state it stops in."""
    tiny.Run()
    for _ in range(STATE_POLLS):
        state = tiny.GetState()
        if state[0] != "running":
            return state
    raise AssertionError("the core did not stop")


def step_over(tiny, handle):
    """Moves the stopped core past the instruction its breakpoint sits on."""
    tiny.SuppressBreakpoint(handle, True)
    tiny.Step()
    tiny.SuppressBreakpoint(handle, False)


class BreakpointsTest(EachByteOrder, unittest.TestCase):

    def symbols(self, board):
        symbols = elf_symbols(board.elf)
        return symbols["demo_tick"][0], symbols["demo_counter"][0]

    def halted(self, board):
        tiny = XQscript.XQtiny(board.identifier)
        tiny.Stop()
        return tiny

    def test_breakpoints_stop_the_core_once_a_round(self):
        def check(tiny, board):
            tiny.Stop()
            tick, counter = self.symbols(board)
            self.assertEqual(tiny.GetNumTriggers(), [4, 2])
            cases = (
                (SOFTWARE, tick, None, "sw_break"),
                (HARDWARE_CODE, tick, None, "hw_break"),
                (HARDWARE_DATA, counter, {"access_type": "write"}, "hw_break"),
            )
            for kind, address, options, stop in cases:
                with self.subTest(kind=kind):
                    handle = tiny.CreateBreakpoint(address, kind, "auto", options)
                    counts = []
                    for _ in range(HITS):
                        state = run_to_stop(tiny)
                        self.assertEqual(state[0], stop)
                        self.assertEqual(tiny.GetTriggeredBreakpointID(), handle)
                        if kind == HARDWARE_DATA:
                            # Stopped on the store into the counter, before it stores.
                            self.assertEqual(instruction_at(board.elf, state[1]), "sw")
                        else:
                            self.assertEqual(state[1], tick)
                        counts.append(tiny.ReadMemory(counter))
                        step_over(tiny, handle)
                    # One round of the program between two stops.
                    self.assertEqual([b - a for a, b in zip(counts, counts[1:])], [1] * (HITS - 1))
                    tiny.DeleteBreakpoint(handle)
                    self.assertEqual(memory_bytes(tiny, tick, 4), elf_bytes(board.elf, tick, 4))
            tiny.Stop()
            self.assertEqual(tiny.GetTriggeredBreakpointID(), NO_BREAKPOINT)
        self.on_each_board(check)

    def test_a_software_breakpoint_saves_and_restores_the_code(self):
        def check(tiny, board):
            tiny.Stop()
            tick, _ = self.symbols(board)
            original = elf_bytes(board.elf, tick, 4)
            handle = tiny.CreateBreakpoint(tick, SOFTWARE, "mips32", None)
            record = tiny.GetBreakpoint(handle)
            self.assertEqual(record[0], tick)
            self.assertEqual(record[1:5], [True, True, SOFTWARE, "mips32"])
            # Most significant byte first, in either byte order.
            saved = original if board.endian == "big" else original[::-1]
            self.assertEqual(record[6], saved)
            self.assertNotEqual(memory_bytes(tiny, tick, 4), original)
            tiny.SuppressBreakpoint(handle, True)
            self.assertEqual(memory_bytes(tiny, tick, 4), original)
            tiny.SuppressBreakpoint(handle, False)
            tiny.EnableBreakpoint(handle, False)
            self.assertEqual(memory_bytes(tiny, tick, 4), original)
            with self.assertRaises(XQscript.Error) as raised:
                tiny.SuppressBreakpoint(handle, True)
            self.assertEqual(message_of(raised.exception),
                             "cannot activate or suppress a disabled breakpoint")
            tiny.EnableBreakpoint(handle, True)
            tiny.DeleteBreakpoint(handle)
            self.assertEqual(memory_bytes(tiny, tick, 4), original)
            self.assertEqual(tiny.GetAllBreakpointIDs(), [])
        self.on_each_board(check)

    def test_refusals_leave_memory_and_triggers_alone(self):
        def check(tiny, board):
            tiny.Stop()
            tick, counter = self.symbols(board)
            original = elf_bytes(board.elf, tick, 4)
            held = tiny.CreateBreakpoint(tick, HARDWARE_CODE, "auto", None, 0)
            cases = (
                ((tick, 3, "auto", None), XQscript.Error, "Unknown breakpoint type 3"),
                ((tick, -1, "auto", None), XQscript.Error, "Unknown breakpoint type -1"),
                ((tick, SOFTWARE, "auto", {"shared": True}), XQscript.Error,
                 "Invalid options for software code breakpoint: shared"),
                ((tick, SOFTWARE, "auto", {"action": "stop"}), XQscript.Error,
                 "Unrecognised action: stop."),
                ((tick + 4, HARDWARE_CODE, "auto", None, 0), XQscript.Error,
                 "failed to create hardware breakpoint at 0x%08x, trigger 0 is already in use"
                 % (tick + 4)),
                ((tick + 4, HARDWARE_CODE, "auto", None, 4), XQscript.InvalidArgError,
                 "Invalid trigger 4, must be in the range 0-3."),
                ((counter, HARDWARE_DATA, "auto", None, 2), XQscript.InvalidArgError,
                 "Invalid trigger 2, must be in the range 0-1."),
                ((counter, HARDWARE_DATA, "auto", {"access_size": 64}), XQscript.Error,
                 "This target only supports access_size up to 32 bit"),
                ((tick, HARDWARE_CODE, "auto", None), XQscript.Error,
                 "A hardware code breakpoint already exists at 0x%08x" % tick),
            )
            for arguments, error, message in cases:
                with self.subTest(arguments=arguments):
                    with self.assertRaises(error) as raised:
                        tiny.CreateBreakpoint(*arguments)
                    self.assertEqual(message_of(raised.exception), message)
                    self.assertEqual(memory_bytes(tiny, tick, 4), original)
                    self.assertEqual(tiny.GetAllBreakpointIDs(), [held])
            # The held trigger still stops the core.
            self.assertEqual(run_to_stop(tiny)[1], tick)
            self.assertEqual(tiny.GetTriggeredBreakpointID(), held)
            tiny.DeleteBreakpoint(held)
        self.on_each_board(check)

    def test_a_second_process_rebuilds_the_triggers(self):
        child = r"""
import json, sys
import XQscript
tiny = XQscript.XQtiny(sys.argv[1])
tiny.Stop()
tiny.InitBreakpointsFromHardware()
handles = tiny.GetAllBreakpointIDs()
records = [tiny.GetBreakpoint(handle) for handle in handles]
tiny.Run()
for _ in range(%d):
    if tiny.GetState()[0] != "running":
        break
hit = tiny.GetTriggeredBreakpointID()
print(json.dumps({"records": records, "hit": handles.index(hit) if hit in handles else -1}))
for handle in handles:
    tiny.DeleteBreakpoint(handle)
""" % STATE_POLLS

        def check(tiny, board):
            tick, counter = self.symbols(board)
            tiny.Stop()
            tiny.CreateBreakpoint(tick, HARDWARE_CODE, "auto", {"address_mask": 0}, 2)
            tiny.CreateBreakpoint(counter, HARDWARE_DATA, "auto", {"access_type": "write"})
            tiny.Disconnect()
            result = subprocess.run([sys.executable, "-c", child, board.identifier],
                                    check=True, stdout=subprocess.PIPE, text=True,
                                    env=dict(os.environ))
            found = json.loads(result.stdout)
            records = found["records"]
            self.assertEqual([(r[0], r[3], r[5]) for r in records],
                             [(tick, HARDWARE_CODE, 2), (counter, HARDWARE_DATA, 0)])
            self.assertEqual(records[1][8], "write")
            self.assertTrue(all(r[1] and r[2] for r in records))
            # The first round reaches demo_tick before it stores the counter.
            self.assertEqual(found["hit"], 0)
            # The child deleted what it rebuilt: no trigger is left in use.
            tiny = XQscript.XQtiny(board.identifier)
            tiny.Stop()
            tiny.InitBreakpointsFromHardware()
            self.assertEqual(tiny.GetAllBreakpointIDs(), [])
        self.on_each_board(check)


if __name__ == "__main__":
    unittest.main()
