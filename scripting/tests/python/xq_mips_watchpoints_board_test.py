"""MIPS hardware breakpoints with pass counts and watchpoints with value compares from python3 on
XQ-sim serving the simulated board in both byte orders, the board's demo program running (each
call of demo_tick counts demo_counter up by one):
- a hardware breakpoint by function name with a pass count N stops at the Nth call and again N
  calls later, as the program's own counter (read back past XQ) shows; the comparator's pass
  counter holds N - 1; setting and clearing it costs three exchanges with the probe (XQ reaches
  the probe through a counting proxy, probe_exchanges, which records them);
- a watchpoint for a value stops at the store of that value and no earlier store, for the whole
  word, for one byte lane and for the word with bytes masked; the board's comparator (read by an
  XQtiny) holds the value in its lanes and the lane masks;
- write, read and access watchpoints stop where gdb-multiarch's watch, rwatch and awatch stop on
  the board's own program under qemu-system-mips -M mipssim (whose stub, unlike the user-mode
  one, carries them; gdb's single steps, which watch writes under qemu-mips -g, lose the program
  in its MIPS16e code), from main on: past the load or store after one step, with the counter's
  value and the register v0 that gdb reads there.
"""
import json
import os
import subprocess
import unittest

import XQscript
from breakpoint_descriptions import Description
from probe_exchanges import CountedBoards
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder, core_address, elf_symbols, halts, program_elf

HERE = os.path.dirname(os.path.abspath(__file__))
GDB_SCRIPT = os.path.join(HERE, "watch_gdb_stops.py")
HARDWARE = 6
SYMBOLS = 0x2
# Description settings: a code breakpoint by comparator, a watch of each access kind.
CODE = 1
BY_COMPARATOR = 2
WATCH = 3
LOADS, STORES, LOADS_AND_STORES = 1, 2, 3
COUNTED = 2
# DBC bits of the board's 32-bit data comparators (see testing/mips_board/hardware_triggers.h).
NO_LOAD = 1 << 12
NO_STORE = 1 << 13
BREAK_ENABLE = 1


# The kind of probe XQ-sim serves the boards as: the one place these tests name the probe by.
PROBE_KIND = "BusBlaster"


def register(tiny, name):
    """A register of the MIPS32 core as the direct client reads it: 32 bits, as the core holds
    it (as XQ's ReadRegister reads the core's registers too)."""
    return int(tiny.ReadRegister(name))


def field(control, shift, width=4):
    return (control >> shift) & ((1 << width) - 1)


def gdb_output(script, **variables):
    """What gdb-multiarch prints running the Python script in batch mode, the variables set
    before it is read."""
    setup = "python " + "; ".join("%s = %r" % item for item in sorted(variables.items()))
    return subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", setup, "-x", script],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          env=program_environment(), timeout=600).stdout


def gdb_stops(endian, watches, shown="*(unsigned *)&demo_counter", system=False):
    """gdb-multiarch's stops for each (name, command, stops) watch, a list of {"watch", "pc",
    "value", "v0"}: on the Linux demo under qemu-mips (-mipsel), or with system set on the
    board's demo itself under qemu-system-mips (-mipsel) -M mipssim from main on."""
    suffix = "" if endian == "big" else "el"
    if system:
        settings = dict(qemu="qemu-system-mips" + suffix, program=program_elf("demo", endian),
                        machine="mipssim", start_at="main")
    else:
        settings = dict(qemu="qemu-mips" + suffix,
                        program=program_elf("demo", endian).replace(".elf", "_linux"))
    output = gdb_output(GDB_SCRIPT, watches=watches, shown=shown, **settings)
    stops = [json.loads(line[5:]) for line in output.splitlines() if line.startswith("STOP ")]
    if len(stops) != sum(n for _, _, n in watches):
        raise AssertionError("gdb stopped %d times:\n%s" % (len(stops), output))
    return stops


class XQMipsWatchpointsBoardTest(CountedBoards, EachByteOrder, unittest.TestCase):
    board_arguments = {"kind": PROBE_KIND}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def on_each_core(self, check):
        """Runs check(board, symbols, tiny) on each board's halted core (XQ on the board's probe
        through its proxy, the whole address space open) with the demo's symbols loaded, then
        clears the breakpoints."""
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                xq.EnableAllMemory(board.identifier)
                self.add_target(board)
                if xq.IsRunning():
                    xq.Stop()
                tiny = XQscript.XQtiny(board.identifier)
                try:
                    xq.LoadProgramFileEx(board.elf, False, SYMBOLS)
                    check(board, elf_symbols(board.elf), tiny)
                finally:
                    xq.ClearAllBreakpoints()
                    xq.Disconnect()

    def run_to_halt(self):
        self.assertTrue(self.xq.Run())
        self.assertTrue(halts(self.xq), self.xq.GetThreadStatus()[4])

    def stop_at(self, location):
        """Runs the core to the location by a hardware breakpoint, which is then cleared (with
        any a failed case left)."""
        self.xq.ClearAllBreakpoints()
        made = self.xq.CreateBreakpoint(HARDWARE, location)
        self.run_to_halt()
        self.xq.ClearBreakpoint(made)

    def restart_at_main(self, symbols):
        """The demo from its entry (the start-up code clears demo_counter) to main."""
        xq = self.xq
        xq.WriteRegister("pc", core_address(symbols["_start"][0]))
        self.stop_at("main")
        self.assertEqual(xq.ReadLong(symbols["demo_counter"][0]), 0)

    def test_a_pass_count_stops_at_the_nth_call_and_n_calls_later(self):
        xq = self.xq

        def check(board, symbols, tiny):
            counter = symbols["demo_counter"][0]
            tick = symbols["demo_tick"][0]
            for n in (1, 2, 5):
                with self.subTest(n=n):
                    self.stop_at("demo_tick")
                    start = tiny.ReadMemory(counter, 4)
                    made = xq.CreateBreakpointEx(Description(
                        "demo_tick", type=CODE, mechanism=BY_COMPARATOR,
                        breakpoint_condition=COUNTED, trigger=n))
                    self.assertEqual(xq.GetLastBreakpointError(made), "")
                    # The comparator lets N - 1 matches pass and fires on the Nth.
                    self.assertEqual(register(tiny, "ejtag_iba0"), tick)
                    self.assertEqual(register(tiny, "ejtag_ibpc0"), n - 1)
                    for round in (1, 2):
                        self.run_to_halt()
                        self.assertEqual(xq.ReadRegister("pc"), tick)
                        self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
                        # The call the core stopped in has not counted itself yet.
                        self.assertEqual(tiny.ReadMemory(counter, 4), start + round * n)
                        self.assertEqual(register(tiny, "r4"), start + round * n)
                    xq.ClearBreakpoint(made)
                    self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, 0)
        self.on_each_core(check)

    def test_setting_a_counted_breakpoint_costs_three_exchanges(self):
        xq = self.xq

        def check(board, symbols, tiny):
            tick = symbols["demo_tick"][0]
            # The units are made (and the comparators read) by the first request.
            xq.ClearBreakpoint(xq.CreateBreakpoint(HARDWARE, tick))
            made = []
            names = self.exchanges(board, lambda: made.append(xq.CreateBreakpointEx(
                Description(tick, type=CODE, mechanism=BY_COMPARATOR,
                            breakpoint_condition=COUNTED, trigger=4))))
            # The state inquiry, the trigger's action register read (it holds the trigger's
            # entry already) and the comparator's registers with its pass counter in one batch.
            self.assertLessEqual(len(names), 3, names)
            self.assertEqual(register(tiny, "ejtag_ibpc0"), 3)
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, BREAK_ENABLE)
            # Cleared, the counter is read as well: the hits it absorbed count.
            cleared = self.exchanges(board, lambda: xq.ClearBreakpoint(made[0]))
            self.assertLessEqual(len(cleared), 4, cleared)
            self.assertEqual(cleared.count("write_registers"), 1, cleared)
            self.assertEqual(register(tiny, "ejtag_ibc0") & BREAK_ENABLE, 0)
        self.on_each_core(check)

    def test_a_value_watch_stops_at_the_store_of_that_value(self):
        xq = self.xq

        def check(board, symbols, tiny):
            counter = symbols["demo_counter"][0]
            big = board.endian == "big"
            low_byte = counter + (3 if big else 0)
            low_lane = 0
            # (case, address, size, value, mask, the counter's value stored at the stop, the
            # comparator's value register, its compared-lane mask BLM (set: not compared) and
            # byte access ignore bits BAI)
            for name, address, size, value, mask, lanes_left_out, ignored in (
                    ("word", counter, 4, 9, 0, 0x0, 0x0),
                    ("low byte", low_byte, 1, 6, 0, 0xF & ~(1 << low_lane), 0xF & ~(1 << low_lane)),
                    ("word, upper bytes masked", counter, 4, 0x5A5A5A07, 0xFFFFFF00, 0xE, 0x0)):
                with self.subTest(case=name):
                    self.stop_at("demo_tick")
                    # The program counts on from 0: the value whose compared bytes are the
                    # watch's is stored after those of the values below it.
                    xq.WriteLong(counter, 0)
                    target = value & (0xFF if (size == 1 or mask) else 0xFFFFFFFF)
                    made = xq.CreateBreakpointEx(Description(
                        address, type=WATCH, mechanism=BY_COMPARATOR, access_type=STORES,
                        access_size=size, include_data_condition=True,
                        data_expression=str(value), data_mask=mask))
                    self.assertEqual(xq.GetLastBreakpointError(made), "")
                    control = register(tiny, "ejtag_dbc0")
                    self.assertEqual(register(tiny, "ejtag_dba0"), address)
                    self.assertEqual(register(tiny, "ejtag_dbv0"), value & 0xFFFFFFFF)
                    self.assertEqual(field(control, 4), lanes_left_out, hex(control))
                    self.assertEqual(field(control, 14), ignored, hex(control))
                    self.assertEqual(control & (NO_LOAD | NO_STORE), NO_LOAD)
                    self.run_to_halt()
                    self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
                    # The stores of the values before it passed; the store of it waits.
                    self.assertEqual(tiny.ReadMemory(counter, 4), target - 1)
                    xq.ClearBreakpoint(made)
                    self.assertTrue(xq.Step())
                    self.assertEqual(tiny.ReadMemory(counter, 4), target)
        self.on_each_core(check)

    def test_write_watches_stop_where_gdb_stops(self):
        xq = self.xq
        word = "*(unsigned *)&demo_counter"
        watches = [
            ("write", "watch " + word, 3),
            ("value", "watch %s if %s == 5" % (word, word), 1),
            ("masked", "watch %s if (%s & 0xff) == 7" % (word, word), 1),
        ]
        settings = {
            "write": dict(include_data_condition=False),
            "value": dict(include_data_condition=True, data_expression="5"),
            "masked": dict(include_data_condition=True, data_expression="0x3c3c3c07",
                           data_mask=0xFFFFFF00),
        }

        def check(board, symbols, tiny):
            stops = gdb_stops(board.endian, watches, system=True)
            counter = symbols["demo_counter"][0]
            for name, _, count in watches:
                with self.subTest(watch=name):
                    expected = [stop for stop in stops if stop["watch"] == name]
                    self.restart_at_main(symbols)
                    made = xq.CreateBreakpointEx(Description(
                        counter, type=WATCH, mechanism=BY_COMPARATOR, access_type=STORES,
                        access_size=4, **settings[name]))
                    self.assertEqual(xq.GetLastBreakpointError(made), "")
                    for stop in expected:
                        self.run_to_halt()
                        # The comparator stops before the store, gdb after it: one step on,
                        # both are at the same instruction with the same value.
                        self.assertTrue(xq.Step())
                        self.assertEqual(register(tiny, "pc"), stop["pc"])
                        self.assertEqual(tiny.ReadMemory(counter, 4), stop["value"])
                        # The program has no debug information: the symbol is its address.
                        self.assertEqual(
                            int(xq.EvaluateExpression("*(unsigned int *)demo_counter")),
                            stop["value"])
                    xq.ClearBreakpoint(made)
        self.on_each_core(check)

    def test_read_and_access_watches_stop_where_gdb_stops(self):
        xq = self.xq
        word = "*(unsigned *)&demo_counter"
        watches = (("read", LOADS, "rwatch " + word, 2, NO_STORE),
                   ("access", LOADS_AND_STORES, "awatch " + word, 4, 0))

        def check(board, symbols, tiny):
            counter = symbols["demo_counter"][0]
            for name, access, command, count, bits in watches:
                with self.subTest(watch=name):
                    # Each watch on a program of its own, from main on as here.
                    expected = gdb_stops(board.endian, [(name, command, count)], system=True)
                    self.restart_at_main(symbols)
                    made = xq.CreateBreakpointEx(Description(
                        counter, type=WATCH, mechanism=BY_COMPARATOR, access_type=access,
                        access_size=4))
                    self.assertEqual(xq.GetLastBreakpointError(made), "")
                    self.assertEqual(register(tiny, "ejtag_dbc0") & (NO_LOAD | NO_STORE), bits)
                    for stop in expected:
                        self.run_to_halt()
                        self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
                        # The comparator stops before the access, gdb after it: one step on,
                        # both are at the same instruction with the same counter and v0.
                        self.assertTrue(xq.Step())
                        self.assertEqual(register(tiny, "pc"), stop["pc"])
                        self.assertEqual(tiny.ReadMemory(counter, 4), stop["value"])
                        self.assertEqual(register(tiny, "r2"), stop["v0"])
                    xq.ClearBreakpoint(made)
        self.on_each_core(check)

if __name__ == "__main__":
    unittest.main()
