"""The main job's script (scripts/main.py) run as the main job runs it, against the module and the
XQ-sim of the build tree and the simulated board: it must end with status 0 and no step failed.
After the halt it lists the function around the PC as the MIPS objdump -d -l lists it from the
debug demo, the lines of addresses with several line-table rows as gdb gives them. Its
data request's samples, which the probe copied from demo_counter into a channel by itself, are read
from its output: they must all be of its request, one word of data each, and grow, each above the
count the walk read through XQ's own memory read just before (when it stopped the demo's run on).
Its program load shows the phases of the file's processing by their texts. The demo program's Intel
HEX file and S-records load and read back equal to its image, and it runs from the S-record start.
In the demo's source, the breakpoint set by file and line stops where addr2line puts the line, and
each stop's function is addr2line's. The target's program file, walked through its views, lists
readelf's sections of the debug demo, the line addr2line gives demo_tick's address and the
parameter gdb's ptype gives demo_tick. CP0 Status of the core's built-in board description is found
by name, with its location text, and reads through it as the register reads. The statistical
profile's top functions are nm's symbols at their starts, the profiled ones in the order of the
time the program spends in them. The halted core's frame 0 in the expression fixture's expr_stop
lists the variables the debug information holds there. The standard output is the walk's alone, its
summary last; XQ-sim's log is in the file that the standard error names, and shown there when
XQ-sim fails."""
import io
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from program_environment import program_environment
from quv_chain_board import chain_server_program
from xq_mips_disassembly_board_test import as_listed
from xq_sim_fixture import board_program, build_directory, xq_sim_program
from xqtiny_disasm_test import normalised

MAIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir,
                    "scripts", "main.py")
# An upper bound for the whole walk, never a pause.
LIMIT = 240
DEMO = os.path.join(os.path.dirname(board_program()), "programs", "mips_board_demo_be.elf")
# The demo built with debug information, whose source the walk's last part debugs.
DEBUG_DEMO = os.path.join(os.path.dirname(DEMO), "mips_board_demo_debug_be.elf")
# The demo's static Linux build, which the gdbserver act runs under qemu-mips's gdb stub.
LINUX_DEMO = os.path.join(os.path.dirname(DEMO), "mips_board_demo_be_linux")
SAMPLE = re.compile(r"^    sample (\d+): request (\d+), (\d+) bytes, demo_counter (\d+)$", re.M)
# A line of XQ-sim's log: "   0.001:    :info: server    : Listening on port 40123" (or
# "s0c0" for its first session's first client in place of the blanks).
LOG_LINE = re.compile(r"^ *\d+\.\d+:[\w ]*:\w+: ", re.M)
LOG_NAMED = re.compile(r"^XQ-sim's log: (\S+)\n", re.M)


def elf_symbol(path, name):
    """The symbol's value as nm lists it."""
    for line in subprocess.run(["nm", path], check=True, capture_output=True, text=True,
                               env=program_environment()).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == name:
            return int(fields[0], 16)
    raise AssertionError("nm lists no %s in %s" % (name, path))


class function_places:
    """(function, offset) of an address by nm's function symbols of a program."""

    def __init__(self, path):
        listing = subprocess.run(["nm", path], check=True, capture_output=True, text=True,
                                 env=program_environment()).stdout
        self.functions = sorted((int(fields[0], 16), fields[2]) for fields in
                                (line.split() for line in listing.splitlines())
                                if len(fields) == 3 and fields[1] in "tT")

    def __call__(self, address):
        start, name = [f for f in self.functions if f[0] <= address][-1]
        return name, address - start

    def start(self, name):
        return next(address for address, named in self.functions if named == name)


def qemu_run(program, count=400):
    """The addresses of the first instructions qemu-mips runs of the program, in order."""
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "exec.log")
        process = subprocess.Popen(["qemu-mips", "-singlestep", "-d", "exec,nochain", "-D", log,
                                    program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=program_environment())
        try:
            end = time.monotonic() + LIMIT
            ran = []
            while len(ran) < count and time.monotonic() < end:
                with open(log) if os.path.exists(log) else io.StringIO() as trace:
                    ran = re.findall(r"(?m)^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/",
                                     trace.read())
                time.sleep(0.01)
        finally:
            process.kill()
            process.wait()
    if len(ran) < count:
        raise AssertionError("qemu-mips ran %d instructions of %s" % (len(ran), program))
    return [int(pc, 16) for pc in ran[:count]]


_listings = {}


def has_delay_slot(program, address):
    """Whether the instruction at the address, as objdump -d lists the program, has a delay slot:
    a MIPS32 branch or jump, or a MIPS16e jump other than the compact ones."""
    if program not in _listings:
        listing = subprocess.run(["mips-linux-gnu-objdump", "-d", program], check=True,
                                 stdout=subprocess.PIPE, text=True,
                                 env=program_environment()).stdout
        _listings[program] = {int(a, 16): (len(units.split()[0]), text.split()[0]) for a, units, text
                              in re.findall(r"(?m)^ *([0-9a-f]+):\t([0-9a-f ]+?) *\t(\S+)",
                                            listing)}
    digits, mnemonic = _listings[program][address]
    if digits == 4:
        return mnemonic.startswith("j") and not mnemonic.endswith("c")
    return mnemonic.startswith(("b", "j")) and mnemonic != "break"


def run_main(xq_sim):
    return subprocess.run([sys.executable, MAIN, xq_sim, board_program(),
                           chain_server_program()],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=LIMIT, cwd=build_directory())


class MainJobTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        finished = run_main(xq_sim_program())
        cls.status = finished.returncode
        cls.output = finished.stdout.decode(errors="replace")
        cls.errors = finished.stderr.decode(errors="replace")

    def section(self, title):
        """The lines of the output's section of that title, up to the next section."""
        found = re.search(r"^%s.*\n((?:  .*\n)*)" % re.escape(title), self.output, re.M)
        self.assertIsNotNone(found, self.output)
        return found.group(1)

    def test_every_step_works(self):
        self.assertEqual(self.status, 0, self.output + self.errors)
        self.assertIn("\n0 step(s) failed\n", self.output)
        self.assertNotIn("NOT AS EXPECTED", self.output)

    def test_the_mips16e_act_lists_the_demo_s_mips16e_function_as_objdump_does(self):
        """The demo's MIPS16 function (readelf's [MIPS16] symbol), listed from the board through
        XQtiny with "auto" at its odd address: MIPS16e code with objdump -d's addresses, bytes
        and texts."""
        section = self.section("MIPS16e code of the demo through XQtiny")
        symbols = subprocess.run(["readelf", "-s", "-W", DEMO], check=True, stdout=subprocess.PIPE,
                                 text=True, env=program_environment(LC_ALL="C")).stdout
        compressed = re.findall(r"^ +\d+: ([0-9a-f]{8}) +\d+ FUNC +\w+ +\w+ +\[MIPS16\] +\d+ "
                                r"(\w+)$", symbols, re.M)
        self.assertEqual([name for _, name in compressed], ["demo_mix"], symbols)
        value = int(compressed[0][0], 16)
        listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "--disassemble=demo_mix", DEMO],
                                 check=True, stdout=subprocess.PIPE, text=True,
                                 env=program_environment()).stdout
        rows = [(int(a, 16), units.replace(" ", ""), normalised(text)) for a, units, text in
                re.findall(r"(?m)^ *([0-9a-f]+):\t((?:[0-9a-f]{4} )+)\s*\t(.*)$", listing)]
        self.assertGreater(len(rows), 4, listing)
        self.assertRegex(section, r"(?m)^  Disassemble demo_mix +%d instructions at 0x%08x$" % (
            len(rows), value | 1))
        listed = [(int(a, 16), data, normalised(text)) for a, data, text in
                  re.findall(r"(?m)^  0x([0-9a-f]{8})  (\S+) +(.*)$", section)]
        self.assertEqual(listed, rows, section)
        self.assertRegex(section, r"(?m)^  demo_mix in MIPS16e +ISA word 0x5000000$")

    def test_the_korva_act_reads_registers_by_name_and_steps_through_the_branch_back(self):
        """The Korva act's registers, read by their Korva names, hold what the chain server was
        told; its four steps each stop with the step's text at the pc the chain server's core
        reports, the last one back at the program's first word."""
        self.section("Korva 2.1 core on the JTAG chain")
        section = self.output[self.output.index("Korva 2.1 core on the JTAG chain\n"):]
        registers = re.findall(r"^    (\w+) +0x([0-9a-f]+) \(set 0x([0-9a-f]+)\)$", section, re.M)
        self.assertEqual([name for name, _, _ in registers],
                         ["D0Re0", "D0Ar6", "D1RtP", "A0StP", "A0FrP", "A1GbP", "PC"], section)
        for name, read, given in registers:
            self.assertEqual(read, given, name)
        steps = re.findall(r"^    chain server's core    pc 0x([0-9a-f]+), running 0\n"
                           r"    at the next word       0x[0-9a-f]+\n"
                           r"    stop text              SINGLE STEP to 0x([0-9a-f]+)-COMPLETED "
                           r"\[CPU-TRACED\]$", section, re.M)
        self.assertEqual(steps, [("10000004", "10000004"), ("10000008", "10000008"),
                                 ("1000000c", "1000000c"), ("10000000", "10000000")], section)

    def test_the_korva_act_stops_at_its_breakpoint_with_the_soft_break_text(self):
        """The Korva act's software breakpoint on the program's third word: both runs stop there
        by themselves with the software break's stop text, the chain server's core on the
        break word, D0.0 grown by the words run (1 and 2 from the start; then 4, the branch back,
        1 and 2), and the program's word is back once the breakpoint is cleared."""
        start = self.output.index("  Korva software breakpoint on 0x10000008\n")
        section = self.output[start:self.output.index("\n0 step(s) failed\n", start)]
        lines = re.findall(r"^    (?:stop \d|chain server's core|the words' increments|"
                           r"program's word back) .*$", section, re.M)
        stop = "RUN-INTERRUPTED [SOFT-BREAK], pc 0x10000008"
        on_break_word = ("chain server's core", "pc 0x10000008, running 0, word 0xafff0000")
        expected = [("stop 1", stop), on_break_word, ("the words' increments", "+3"),
                    ("stop 2", stop), on_break_word, ("the words' increments", "+7"),
                    ("program's word back", "0xa1000004")]
        self.assertEqual(lines, ["    %-22s %s" % line for line in expected], section)

    def test_the_korva_flow_walk_steps_where_the_live_registers_send_it(self):
        """The Korva act's flow program on the chain core that runs Korva instructions: its
        words list as their texts; each step by the software method stops where the traced
        disassembly sends it on the live registers, where the chain server's core stands (the
        branch taken to 0x10 and later not, the jump through A0.3 to 0x20, the CALLR to 0x40, the
        return idiom to 0x34), and the step over the call idiom runs the callee (D0Ar6 one more)
        and stops at the call's return address, which the callee's D1RtP names."""
        start = self.output.index("\nKorva flow targets on the JTAG chain\n")
        section = self.output[start:self.output.index("\nPyrn 1.2 core on the JTAG chain\n", start)]
        self.assertIn("\n    the program's texts    14 of 14 words as the chain server holds them\n",
                      section)
        self.assertIn("\n    chosen and served      software True, steps by software True\n",
                      section)
        steps = re.findall(r"^  (Step|StepOver) at 0x([0-9a-f]{8}) +True\n"
                           r"    stopped +(SINGLE STEP|STEP OVER) to 0x([0-9a-f]{8})-COMPLETED "
                           r"\[SOFT-BREAK\]\n"
                           r"    goes to +0x([0-9a-f]{8}), chain server pc 0x([0-9a-f]{8}), "
                           r"D0Ar6 (\d+)$", section, re.M)
        kinds = {"Step": "SINGLE STEP", "StepOver": "STEP OVER"}
        self.assertEqual([(kind, int(at, 16) & 0xFF, int(to, 16) & 0xFF, int(counter))
                          for kind, at, text, to, pc, core, counter in steps
                          if kinds[kind] == text and to == pc == core],
                         [("Step", 0x00, 0x04, 5), ("Step", 0x04, 0x10, 5),
                          ("StepOver", 0x10, 0x14, 6), ("Step", 0x14, 0x20, 6),
                          ("Step", 0x20, 0x24, 6), ("Step", 0x24, 0x28, 6),
                          ("Step", 0x28, 0x2C, 6), ("Step", 0x2C, 0x30, 6),
                          ("Step", 0x30, 0x40, 6), ("Step", 0x40, 0x44, 7),
                          ("Step", 0x44, 0x34, 7)], section)
        self.assertIn("\n    at the return address  D1RtP 0x10000014 after the callee\n", section)

    def test_the_korva_trace_walk_reuses_the_event_history_and_lists_the_scenario_s_tasks(self):
        """The Korva act's trace walk loads the raw file twice: the second load reuses the
        event history's cache (the first builds it only in a fresh build tree), whose index lies
        in the cache directory beside the raw file; the task list and the context switches are
        the Ulvix scenario's: five named or numbered tasks and six switches."""
        start = self.output.index("\n  Korva real-time trace\n")
        section = self.output[start:self.output.index("\nPyrn 1.2 core on the JTAG chain\n", start)]
        raw = re.search(r"^    raw trace (?:written|kept) +(\S+) \(\d+ bytes\)$", section, re.M)
        self.assertIsNotNone(raw, section)
        self.assertTrue(os.path.isfile(os.path.join(raw.group(1)[:-len(".raw")], "file_info.txt")))
        loads = re.findall(r"^    event history +(.*)$", section, re.M)
        self.assertEqual(len(loads), 2, section)
        self.assertIn(loads[0], ["cache reused", "built into " + raw.group(1)[:-len(".raw")]])
        self.assertEqual(loads[1], "cache reused")
        tasks = re.findall(r"^      thread (\d) task (\d)  (.*)$", section, re.M)
        self.assertEqual(tasks, [("0", "0", "Idle Task"), ("0", "1", "main"), ("0", "2", "worker"),
                                 ("0", "3", "a logger with a long name"),
                                 ("0", "4", "Task 0x00000200"), ("2", "0", "Thread 2")], section)
        self.assertEqual(len(re.findall(r"^      thread 0 at packet \d+ +to task \d", section,
                                        re.M)), 6, section)

    def test_the_korva_event_search_prints_lines_with_counters(self):
        """The Korva act's event search starts at thread 0's first packet, steps forward five
        times and finds the packet at the middle index: seven lines, each checked against the
        scenario's model, the samples one apart until the last, the lines of packets with
        counters ending in them."""
        start = self.output.index("\n  Korva event search\n")
        section = self.output[start:self.output.index("\nPyrn 1.2 core on the JTAG chain\n", start)]
        self.assertNotIn("NOT AS EXPECTED", section)
        self.assertNotIn("FAILED", section)
        lines = re.findall(r"^    +(\d+)  (.*)$", section, re.M)
        self.assertEqual(len(lines), 7, section)
        checked = re.findall(r"^    line of sample (\d+) +(no counters, as|counters as) the "
                             r"model's$", section, re.M)
        self.assertEqual([int(n) for n, _ in checked[:6]], list(range(6)), section)
        self.assertEqual(len(checked), 7, section)
        # The scenario's counters start after its first packets: the later lines end in them.
        for (_, line), (_, shown) in zip(lines, checked):
            self.assertEqual(", Timer=" in line, shown == "counters as", section)
        self.assertEqual(checked[-1][1], "counters as", section)

    def test_the_gdbserver_act_breaks_on_demo_tick_under_qemu_s_gdb_stub(self):
        """qemu-mips's gdb stub on the demo's Linux build is a gdbserver target with one child
        thread; the breakpoint on demo_tick by name stops at nm's address with the rounds 0, 1
        and 2 in a0, the backtrace is demo_tick's from main, a step goes to the next
        instruction, and the server is killed."""
        section = self.section("gdbserver target on qemu-mips")
        tick = elf_symbol(LINUX_DEMO, "demo_tick")
        self.assertIn("    server threads         1 thread(s)\n", section)
        rounds = re.findall(r"^    at demo_tick           pc 0x([0-9a-f]{8}), round (\d+)$",
                            section, re.M)
        self.assertEqual(rounds, [("%08x" % tick, str(n)) for n in range(3)], section)
        self.assertIn("  FrameAllDetails          demo_tick <- main\n", section)
        self.assertIn("    next instruction       pc 0x%08x\n" % (tick + 4), section)
        self.assertIn("    server killed          qemu-mips ended with status -9\n", section)

    def test_the_freertos_walk_lists_the_tasks_and_a_waiting_task_s_frame(self):
        """Switched on at freertos_stop, the FreeRTOS awareness names the four tasks from their
        control blocks; the waiting Logger's saved registers carry its marker (0x33000000 plus
        the register's number) and its backtrace ends in its task function."""
        section = self.output[self.output.index("\nFreeRTOS kernel awareness\n"):
                              self.output.index("\nUlvix 2 kernel awareness\n") + 1]
        tasks = re.findall(r"^    (FreeRTOS Task \d: .*?) +(running|waiting), pc", section, re.M)
        self.assertEqual(tasks, [("FreeRTOS Task 1: Control loop", "running"),
                                 ("FreeRTOS Task 2: Logger", "waiting"),
                                 ("FreeRTOS Task 3: Blinker", "waiting"),
                                 ("FreeRTOS Task 4: Sensor reader", "waiting")], section)
        registers = dict(re.findall(r"^ +ReadRegister\((s0|s1)\) +(0x[0-9a-f]+)$", section, re.M))
        self.assertEqual(registers, {"s0": "0x33000010", "s1": "0x33000011"}, section)
        frames = re.findall(r"^      #\d (\S+)$", section, re.M)
        self.assertEqual(frames[-1:], ["prvLoggerTask"], section)

    def test_the_ulvix_walk_lists_the_tasks_by_name_with_the_os_version(self):
        """Switched on at ulvix_stop, the Ulvix 2 awareness names the four tasks of the kernel's
        live list from their control blocks, in list order, with the version the program's
        version symbol names; the waiting Receiver's saved registers carry its marker
        (0x22000000 plus the register's number)."""
        section = self.output[self.output.index("\nUlvix 2 kernel awareness\n"):
                              self.output.index("\nZephyr kernel awareness\n") + 1]
        self.assertIn("\n    OS version             2.5.3.0 p (ULVIX_VERSION_SYMBOL_2_5p3)\n",
                      section)
        tasks = re.findall(r"^    (ULVIX Task \d: .*?) +(running|waiting), pc", section, re.M)
        self.assertEqual(tasks, [("ULVIX Task 1: Main", "running"),
                                 ("ULVIX Task 2: Receiver", "waiting"),
                                 ("ULVIX Task 3: Sender", "waiting"),
                                 ("ULVIX Task 4: Idle", "waiting")], section)
        registers = dict(re.findall(r"^ +ReadRegister\((s0|s1)\) +(0x[0-9a-f]+)$", section, re.M))
        self.assertEqual(registers, {"s0": "0x22000010", "s1": "0x22000011"}, section)

    def test_the_zephyr_walk_lists_the_threads_from_the_list_s_end(self):
        """Switched on at zephyr_stop, the Zephyr awareness lists the kernel object's four
        threads numbered from its list's end: the main thread (made first, last in the list), which
        runs, the idle thread and the two workers; the waiting idle thread's saved registers carry
        its marker (0x22000000 plus the register's number)."""
        section = self.output[self.output.index("\nZephyr kernel awareness\n"):
                              self.output.index("\nMIPS PDtrace\n") + 1]
        tasks = re.findall(r"^    (Zephyr Task \d(?:: \w+)?) +(running|waiting), pc", section, re.M)
        self.assertEqual(tasks, [("Zephyr Task 1: Main", "running"),
                                 ("Zephyr Task 2: Idle", "waiting"),
                                 ("Zephyr Task 3", "waiting"),
                                 ("Zephyr Task 4", "waiting")], section)
        registers = dict(re.findall(r"^ +ReadRegister\((s0|s1)\) +(0x[0-9a-f]+)$", section, re.M))
        self.assertEqual(registers, {"s0": "0x22000010", "s1": "0x22000011"}, section)

    def test_the_pdtrace_walk_reads_an_entry_per_step(self):
        """On the trace board, a run of eight single steps traced through the core's revision
        interface reads back as eight entries, the PCs stepped, and the capture text has both
        sections."""
        section = self.output[self.output.index("\nMIPS PDtrace\n"):
                              self.output.index("\nCoherence manager\n") + 1]
        self.assertIn("\n    an entry per step      8 entries\n", section)
        self.assertIn("\n    the PCs stepped        8 of 8\n", section)
        stepped = re.findall(r"^    Step +(0x[0-9a-f]{8})$", section, re.M)
        traced = re.findall(r"^    (0x[0-9a-f]{8}) \S+\+0x[0-9a-f]+$", section, re.M)
        self.assertEqual(len(stepped), 8, section)
        self.assertEqual(traced, stepped, section)
        self.assertIn("\n    [section 1]\n    VERSION=4.0\n    Core=0\n", section)

    def test_the_profile_names_nms_symbols(self):
        section = self.output[self.output.index("\nStatistical profile\n"):
                              self.output.index("\nCoherence manager\n") + 1]
        elf = os.path.join(os.path.dirname(DEMO), "mips_board_profile_debug_be.elf")
        rows = re.findall(r"^ +[\d.]+% +(\d+)  (\S+?)(?:\(.*\))? +0x([0-9a-f]{8})-0x[0-9a-f]{8}  "
                          r"nm: (\S+)$", section, re.M)
        self.assertEqual(len(rows), 4, section)
        counts = {}
        for count, name, start, nm_name in rows:
            self.assertEqual(name, nm_name)
            self.assertEqual(int(start, 16), elf_symbol(elf, name) & 0xFFFFFFFF, name)
            counts[name] = int(count)
        self.assertGreater(counts["profile_heavy"], counts["profile_medium"])
        self.assertGreater(counts["profile_medium"], counts["profile_light"])
        self.assertRegex(section, r"\n    samples came +[1-9]\d* sample\(s\)\n")
        # The hottest lines each at an address that llvm-dwarfdump's line table gives the line
        # (at -O2 several lines share an address: addr2line names one of them).
        lines = re.findall(r"^ +SourceFileInfoAt +[\d.]+% +\d+  0x([0-9a-f]{8})  (\S+):(\d+)$",
                           section, re.M)
        self.assertEqual(len(lines), 5, section)
        table = subprocess.run(["llvm-dwarfdump-14", "--debug-line", elf], check=True,
                               capture_output=True, text=True, env=program_environment()).stdout
        rows = set(re.findall(r"^0x0*([0-9a-f]+) +(\d+) ", table, re.M))
        for address, source, line in lines:
            self.assertIn((address, line), rows, source)
        self.assertRegex(section, r"\n    0x[0-9a-f]{8} profile_heavy.* +[1-9]\d* of [1-9]\d* "
                                  r"instruction\(s\) sampled\n")

    def test_the_target_walk_reaches_the_coherence_manager_that_the_list_leaves_out(self):
        """On the coherence manager's board the list of targets is empty, the walk's first target
        is the manager and its last, and the word read through the trace control block's
        register window is the configuration word the board reports."""
        section = self.output[self.output.index("\nCoherence manager\n"):
                              self.output.index("\nKorva 2.1 core on the JTAG chain\n") + 1]
        identifier = re.search(r"every address of (.*) readable", section).group(1)
        lines = re.findall(r"^  (GetAllTargets|GetFirstTarget|GetNextTarget|TCBCONFIG) +(.*)$",
                           section, re.M)
        self.assertEqual(lines, [("GetAllTargets", "[]"),
                                 ("GetFirstTarget", repr(identifier + " s0c0t0")),
                                 ("GetNextTarget", "''"), ("TCBCONFIG", "0x40023")], section)
        self.assertIn("\n    as the board reports it 0x40023\n", section)

    def test_the_uhi_act_writes_its_file_prints_and_exits_after_the_assert(self):
        section = self.section("UHI program")
        self.assertIn("  stops at the assert      [('count > 99', 'uhi.c', 77)]\n", section)
        self.assertIn("    exits                  Thread has exited - return code = 45\n",
                      section)
        self.assertIn("    host file              uhi_out.txt: 300 bytes, "
                      "b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcd'...\n", section)
        self.assertIn("    stdout: arg 0 mips_board_uhi_be.elf\n", section)
        self.assertIn("    stdout: plog decimal 42\n", section)
        self.assertNotIn("NOT AS EXPECTED", section)

    def test_the_output_is_the_walks_with_its_summary_last(self):
        """No line of XQ-sim's log on the standard output, which ends with the summary; the log
        is in the file named last on the standard error (and only there, the job having passed),
        and it is the log of the XQ-sim the walk connected to."""
        self.assertEqual(LOG_LINE.findall(self.output), [], self.output)
        self.assertEqual(self.output.splitlines()[-1], "0 step(s) failed", self.output)
        named = LOG_NAMED.search(self.errors)
        self.assertIsNotNone(named, self.errors)
        self.assertEqual(named.end(), len(self.errors), self.errors)
        self.assertEqual(LOG_LINE.findall(self.errors), [], self.errors)
        with open(named.group(1), encoding="utf-8", errors="replace") as log:
            text = log.read()
        os.remove(named.group(1))
        port = re.search(r"^XQ-sim listening on port (\d+) as ", self.output, re.M)
        self.assertIsNotNone(port, self.output)
        self.assertRegex(text, r"^ *\d+\.\d+: +:info: server +: Listening on port %s\n"
                         % port.group(1))
        # The walk's client came and went, and XQ-sim ended on its own after it.
        self.assertRegex(text, r"\nCONNECT : \S+\[127\.0\.0\.1\] \(1 active connection\)\n")
        self.assertIn("\ndisconnect timeout - closing cmd handler thread\n", text)

    def test_a_failing_xq_sim_shows_its_log(self):
        """An XQ-sim that ends before it listens fails the job, and its log, shown on the
        standard error, is the file's."""
        with tempfile.TemporaryDirectory() as scratch:
            failing = os.path.join(scratch, "XQ-sim")
            with open(failing, "w") as script:
                script.write("#!/bin/sh\necho 'no probe at' \"$2\"\nexit 3\n")
            os.chmod(failing, 0o755)
            finished = run_main(failing)
        errors = finished.stderr.decode(errors="replace")
        self.assertNotEqual(finished.returncode, 0, errors)
        self.assertNotIn("no probe at", finished.stdout.decode(errors="replace"))
        named = LOG_NAMED.search(errors)
        self.assertIsNotNone(named, errors)
        with open(named.group(1)) as log:
            text = log.read()
        os.remove(named.group(1))
        self.assertRegex(text, r"^no probe at -sim=sockettap:127\.0\.0\.1:\d+\n\Z")
        self.assertIn(text, errors)

    def test_the_assignments_answer_their_last_writes(self):
        """The assignment step's three writes by C expression each answer a last write and
        read back equal (the walk's checks, counted among the steps)."""
        lines = self.output[self.output.index("  Assignments in"):]
        self.assertEqual(len(re.findall(r"^    Last write +Last write: '[^']+'$", lines, re.M)),
                         3, lines)
        self.assertEqual(len(re.findall(r"^    the bytes +[0-9a-f]+$", lines, re.M)), 3, lines)

    def test_the_program_information_is_readelfs(self):
        """The demo's program information, each field the walk compared with readelf."""
        lines = self.section("Program information of mips_board_demo_be.elf")
        header = subprocess.run(["readelf", "-h", DEMO], check=True, stdout=subprocess.PIPE,
                                text=True, env=program_environment(LC_ALL="C")).stdout
        entry = int(re.search(r"Entry point address:\s+(0x[0-9a-f]+)", header).group(1), 16)
        # The ELF's flags name MIPS16 where the program holds MIPS16e code.
        flags = re.search(r"Flags:\s+(.*)", header).group(1).split(", ")
        isa = "mips16" if "mips16" in flags else "mips32"
        self.assertRegex(lines, r"program_info +address=32bit kind= abi=o32 endian=big cpu=mips "
                                r"architecture_ase=%s entry_point=0x%08x " % (isa, entry))
        for field in ("address", "endian", "architecture_ase", "entry_point"):
            self.assertRegex(lines, r"\n  %s +(\S+) \(readelf \1\)\n" % field)

    def test_the_board_register_is_found_with_its_location(self):
        """CP0 Status of the core's built-in description, found by name, has the location text of
        the core's coprocessor register, and reads through that text as ReadRegister reads it."""
        lines = self.section("Board register")
        self.assertRegex(lines, r"\n  CP0 Status +COP_REGISTERS\.Status\n")
        self.assertRegex(lines, r"\n  Status's location +\$cp0\.12\.0\n")
        through = re.search(r"\n    \$cp0\.12\.0 +(0x[0-9a-f]+)\n", lines)
        read = re.search(r"\n    ReadRegister\(status\) +(0x[0-9a-f]+)\n", lines)
        self.assertIsNotNone(through, lines)
        self.assertIsNotNone(read, lines)
        self.assertEqual(through.group(1), read.group(1))

    def test_the_probe_samples_a_growing_demo_counter(self):
        samples = [tuple(int(field) for field in found)
                   for found in SAMPLE.findall(self.section("Data request sampling"))]
        self.assertEqual([number for number, _, _, _ in samples], list(range(1, 9)), self.output)
        self.assertEqual({(request, size) for _, request, size, _ in samples}, {(1, 4)})
        counts = [count for _, _, _, count in samples]
        self.assertEqual(counts, sorted(set(counts)), counts)
        # The count XQ read after the run on: the demo goes on from there.
        read = re.findall(r"^  demo_counter +(\d+)$", self.section("Run on"), re.M)
        self.assertEqual(len(read), 2, self.output)
        self.assertGreater(counts[0], int(read[-1]))
        self.assertRegex(self.section("Data request sampling"),
                         r"samples grow +%s\n" % " -> ".join(str(count) for count in counts))

    def test_the_program_load_shows_its_phases_by_their_texts(self):
        """The load's progress object prints each message: the file's processing shows the
        whole load's phase and then the section phase by the texts of the phase table."""
        phases = re.findall(r"^    \| (Processing .*)$", self.section("Program load of"), re.M)
        self.assertEqual(phases[:2], ["Processing Object File", "Processing Section Information..."],
                         self.output)
        self.assertNotIn("Processing unknown phase...", phases)

    def test_the_symbol_choices_of_demo_tick(self):
        """With the demo's symbols loaded, the one symbol a breakpoint on demo_tick may name is
        its ELF symbol, whose nm address the walk shows."""
        nm = subprocess.run(["mips-linux-gnu-nm", DEMO], check=True, stdout=subprocess.PIPE,
                            text=True, env=program_environment()).stdout
        # nm writes the 32-bit addresses sign-extended.
        address = [int(line.split()[0], 16) & 0xFFFFFFFF for line in nm.splitlines()
                   if line.endswith(" demo_tick")]
        self.assertEqual(len(address), 1, nm)
        section = self.section("Symbol choices of demo_tick")
        self.assertRegex(section, r"StaticGlobalChoices +demo_tick \{ label \}\n")
        self.assertRegex(section, r"the one demo_tick +0x%08x in the ELF symbols\n" % address[0])


    def test_the_demo_loads_from_intel_hex_and_s_records_and_runs(self):
        """Each file read back equal to the image, the PC at the S-record start, and the counter
        the program's start cleared growing from a run there."""
        lines = self.section("Intel HEX and S-records of")
        self.assertEqual(re.findall(r"^  (LoadHex|LoadSREC) ", lines, re.M),
                         ["LoadHex", "LoadSREC"], self.output)
        self.assertEqual(len(re.findall(r"^  the image +equal to the \d+ bytes", lines, re.M)), 2,
                         self.output)
        start = re.search(r"^  at the S-record start +0x([0-9a-f]+) \(_start 0x([0-9a-f]+)\)$",
                          lines, re.M)
        self.assertIsNotNone(start, self.output)
        self.assertEqual(start.group(1), start.group(2))
        counts = re.search(r"^  cleared and growing +(\d+) -> (\d+)$", lines, re.M)
        self.assertIsNotNone(counts, self.output)
        self.assertLess(int(counts.group(1)), int(counts.group(2)))

    def test_the_halted_pc_and_nm_addresses_are_named(self):
        """After its load of the demo, the walk names the PC halted at demo_tick and nm's
        addresses of the demo by LookUpSymbol; the MIPS nm gives the addresses (sign-extended, as
        it writes a 32-bit MIPS file's)."""
        symbols = self.section("Symbols of")
        self.assertRegex(symbols, r"(?m)^  LookUpSymbol\(pc\) +demo_tick$")
        listing = subprocess.run(["mips-linux-gnu-nm", "--defined-only", DEMO], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        named = dict((fields[2], int(fields[0], 16) & 0xFFFFFFFF)
                     for fields in (line.split() for line in listing.splitlines())
                     if len(fields) == 3)
        shown = re.findall(r"(?m)^  LookUpSymbol\(0x([0-9a-f]{8})\) +(\S+)$", symbols)
        self.assertEqual(len(shown), 5, self.output)
        for address, name in shown:
            self.assertEqual(named[name], int(address, 16), name)
        self.assertRegex(symbols, r"(?m)^  inside demo_tick +No symbol at address 0x")

    def test_the_source_walk_stops_where_addr2line_puts_the_line(self):
        """The walk's breakpoint set by file and line stops at the address the line table gave,
        which addr2line reads as that line of demo.c, and the walk shows that line and demo_tick
        there; at every stop the function is addr2line's."""
        lines = self.section("Source of")
        address = re.search(r"(?m)^  address of the line +0x([0-9a-f]{8})$", lines)
        self.assertIsNotNone(address, self.output)
        place = subprocess.run(["mips-linux-gnu-addr2line", "-f", "-e", DEBUG_DEMO,
                                "0x" + address.group(1)], check=True, stdout=subprocess.PIPE,
                               text=True, env=program_environment()).stdout.split()
        self.assertEqual([place[0], os.path.basename(place[1].split(":")[0]) + ":" +
                          place[1].split(":")[1]], ["demo_tick", "demo.c:10"])
        self.assertRegex(lines, r"(?m)^  stop +\S.*, pc 0x%s$" % address.group(1))
        self.assertRegex(lines, r"(?m)^  source of the pc +demo\.c:10 \(demo\.c:10\)$")
        functions = re.findall(r"(?m)^  FindEnclosingFunction +(\S+)$", lines)
        pcs = re.findall(r"(?m)^  pc +0x([0-9a-f]{8})$", lines)
        self.assertEqual(len(functions), len(pcs), self.output)
        self.assertTrue(pcs, self.output)
        for pc, function in zip(pcs, functions):
            named = subprocess.run(["mips-linux-gnu-addr2line", "-f", "-e", DEBUG_DEMO, "0x" + pc],
                                   check=True, stdout=subprocess.PIPE, text=True,
                                   env=program_environment()).stdout.split()[0]
            self.assertEqual(function, named, pc)

    def test_the_program_file_views_are_those_of_readelf_and_addr2line(self):
        lines = self.output.split("  Program file of the target\n", 1)[1]
        names = re.findall(r"(?m)^    Section\((\S+) +0x", lines)
        listing = subprocess.run(["readelf", "-S", "-W", DEBUG_DEMO], check=True,
                                 stdout=subprocess.PIPE, text=True,
                                 env=program_environment(LC_ALL="C")).stdout
        self.assertEqual(names, re.findall(r"(?m)^\s*\[\s*[1-9]\d*\] (\S+)", listing))
        found = re.search(r"(?m)^  source_at_address +0x([0-9a-f]{8}): (\S+)$", lines)
        self.assertIsNotNone(found, self.output)
        place = subprocess.run(["mips-linux-gnu-addr2line", "-e", DEBUG_DEMO,
                                "0x" + found.group(1)], check=True, stdout=subprocess.PIPE,
                               text=True, env=program_environment()).stdout.strip()
        self.assertEqual(found.group(2), os.path.basename(place))
        ptype = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "ptype demo_tick",
                                DEBUG_DEMO], check=True, stdout=subprocess.PIPE, text=True,
                               env=program_environment()).stdout
        parameter = ptype.split("(", 1)[1].split(")")[0].strip()
        self.assertRegex(lines, r"(?m)^  its symbols +%s round$" % re.escape(parameter))
        self.assertRegex(lines, r"(?m)^  its declaration +volatile unsigned int demo_counter$")

    def test_the_halted_frames_locals_are_the_debug_informations(self):
        """FrameLocals(0) at the stop in the expression fixture's expr_stop names the variables
        llvm-dwarfdump shows in expr_stop, in its order."""
        fixture = os.path.join(build_directory(), "testing", "expr_fixtures", "programs",
                               "expr_fixture_be_dwarf4_O0.elf")
        dump = subprocess.run(["llvm-dwarfdump-14", "--name=expr_stop", "-c", fixture],
                              check=True, stdout=subprocess.PIPE, text=True,
                              env=program_environment()).stdout
        variables = re.findall(r"DW_TAG_variable\n\s+DW_AT_name\t\(\"(\w+)\"\)", dump)
        self.assertTrue(variables, dump)
        found = re.search(r"(?m)^  FrameLocals\(0\) +(.*)$", self.output)
        self.assertIsNotNone(found, self.output)
        self.assertEqual([entry.split()[-1] for entry in found.group(1).split(", ")], variables)
        self.assertRegex(self.output, r"(?m)^  FrameDetails\(0\) +expr_stop\+\d+ at 0x")


    def test_the_listing_around_the_pc_is_objdumps_with_its_source_lines(self):
        """After the halt the walk lists the function around the PC as the MIPS objdump -d -l
        lists it from the debug demo: its label and name, each instruction's address, encoding
        and text (branch targets named as the target names them, after the MIPS listing tests'
        normalisation) and, wherever the line changes, the file and line. objdump gives an
        address the line of its last row; where the line table (llvm-dwarfdump) has several
        rows at one address the line is gdb's, the last statement row's, which the debugger's
        line table gives too. objdump's discriminators are no part of a line."""
        found = re.search(r"^Listing around the pc\n(?:  .*\n)*?    ([0-9a-f]{8}) <(\w+)>:\n"
                          r"((?:    .*\n)*)", self.output, re.M)
        self.assertIsNotNone(found, self.output)
        start, name = int(found.group(1), 16), found.group(2)
        self.assertEqual(name, subprocess.run(
            ["mips-linux-gnu-addr2line", "-f", "-e", DEBUG_DEMO, "0x%x" % start], check=True,
            stdout=subprocess.PIPE, text=True, env=program_environment()).stdout.split()[0])
        shown = []
        for line in found.group(3).splitlines():
            row = re.match(r"^    ([0-9a-f]{8}):\t([0-9a-f]{8}) \t(.*)$", line)
            shown.append(("row", int(row.group(1), 16), row.group(2), normalised(row.group(3)))
                         if row else ("text", line[4:]))
        self.assertEqual(shown, self.objdump_listing(name), self.output)

    def test_the_steps_from_the_halt_go_where_qemu_goes(self):
        """The act's single steps on from the halted PC go through the same places of the demo's
        functions, its MIPS16e function included, as qemu-mips running the demo's Linux build (the
        same code at other addresses) one instruction at a time from the same place of the same
        function (-singlestep -d exec,nochain: a line per instruction run, a delay slot on a line
        of its own where a step takes it with its branch). gdb's stepi on qemu's stub loses the
        program at the jump into MIPS16e code."""
        lines = self.section("Listing around the pc")
        start = int(re.search(r"(?m)^  pc +0x([0-9a-f]{8})$", lines).group(1), 16)
        steps = [int(pc, 16) for pc in re.findall(r"(?m)^    pc +0x([0-9a-f]{8})$", lines)]
        self.assertTrue(steps, self.output)
        board = function_places(DEMO)
        linux = function_places(LINUX_DEMO)
        function, offset = board(start)
        ran = qemu_run(LINUX_DEMO)
        first = ran.index(linux.start(function) + offset)
        qemu = [pc for before, pc in zip(ran[first:], ran[first + 1:])
                if not has_delay_slot(LINUX_DEMO, before)]
        self.assertEqual([board(pc) for pc in steps], [linux(pc) for pc in qemu[:len(steps)]],
                         self.output)

    def objdump_listing(self, name):
        """The function's lines as the act prints them, from objdump -d -l with the lines of
        the addresses that hold several rows taken from gdb."""
        listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "-l", "--disassemble=" + name,
                                  DEBUG_DEMO], check=True, stdout=subprocess.PIPE, text=True,
                                 env=program_environment()).stdout
        rows = subprocess.run(["llvm-dwarfdump-14", "--debug-line", DEBUG_DEMO], check=True,
                              stdout=subprocess.PIPE, text=True,
                              env=program_environment()).stdout
        starts = [int(a, 16) for a in re.findall(r"(?m)^0x([0-9a-f]{16}) ", rows)]
        several = {a for a in starts if starts.count(a) > 1}
        expected = [("text", "%s():" % name)]
        path = current = None
        for line in listing.splitlines():
            marker = re.match(r"^(/\S+):(\d+)( \(discriminator \d+\))?$", line)
            if marker:
                path, current = marker.group(1), int(marker.group(2))
                continue
            row = re.match(r"^([0-9a-f]+):\t([0-9a-f]+) \t(.*)$", line)
            if not row:
                continue
            address = int(row.group(1), 16)
            placed = max(a for a in starts if a <= address)
            at = current
            if placed in several:
                told = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex",
                                       "info line *0x%x" % placed, DEBUG_DEMO], check=True,
                                      stdout=subprocess.PIPE, text=True,
                                      env=program_environment()).stdout
                at = int(re.search(r"Line (\d+) of", told).group(1))
            if self.last_line(expected) != "%s:%d" % (path, at):
                expected.append(("text", "%s:%d" % (path, at)))
            expected.append(("row", address, row.group(2), normalised(as_listed(row.group(3)))))
        return expected

    @staticmethod
    def last_line(expected):
        lines = [e[1] for e in expected if e[0] == "text" and e[1].startswith("/")]
        return lines[-1] if lines else None

if __name__ == "__main__":
    unittest.main()
