"""The statistical profiler from python3 with the deliverable module, on XQ-sim serving the
simulated board in both byte orders: the board's core runs the profile program (with DWARF) only
as the probe samples it, a sample period of 32 instructions per sample, so a collection covers the
whole program. The program is downloaded with LoadProgramFile, whose reset leaves the core's PC
sampling switched off: the profiler's start must switch it on again.

Each sampled address falls in the function the collector charges it to, and that function is the
sized symbol that the MIPS nm lists around the address; the samples spread over the profiled
functions as qemu-user's single steps over the same code built for Linux do; the samples carry the
ASID the program ran under as their reference frame; on the big-endian board the probe's 'C'
records decode as they do on the little-endian one. A progress that asks to stop while the tables
are built leaves the profiler idle with no samples. Lines whose line-table rows are their own fold
at the line's first address, and the profiled functions have coverage.

The same on a DBU cluster's VP running the 64-bit profile program: its 'C' records carry 64-bit
PCs and the guest ID and privilege mode beside the ASID, whose frame text names all three; the
samples split between the two functions as the program spends its steps.

The probe writes the fields of its 'C' records little-endian whatever the core's byte order, and
the comms' state word says so (0): the big-endian boards' records decode as the little-endian
ones do."""
import os
import re
import subprocess
import tempfile
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import (EachByteOrder, build_directory, core_address, elf_symbols,
                            program64_elf, program_elf)
from xq_statistical_trace_profile_test import line_rows, places
from xq_trace_board_test import Progress

OUTSIDE = "<SAMPLES OUTSIDE OF KNOWN FUNCTIONS>"
# The functions of the profiled code, the same in the board's and the Linux build.
PROFILED = ["compute", "profile_heavy", "profile_medium", "profile_light"]
# The PC-sampling board test's tolerance on each function's share.
TOLERANCE = 0.04
SAMPLE_PERIOD = 32
# The ASID the program runs under (EntryHi), the samples' reference frame.
ASID = 5
NO_FRAME = 0xFFFFFFFF
WAIT = 120.0
ALL = 1 << 20


def linux_program(endian):
    return os.path.join(build_directory(), "testing", "mips_board", "programs",
                        "mips_board_profile_%s_linux" % ("be" if endian == "big" else "le"))


def sized_function(symbols, address):
    """The name of the sized nm symbol that holds the address (low 32 bits), or None."""
    address &= 0xFFFFFFFF
    for name, (start, size) in symbols.items():
        if size and start <= address < start + size:
            return name
    return None


def qemu_histogram(endian):
    """Instructions qemu-mips runs in each function of the profile program's Linux build under
    -singlestep (one instruction a block, every executed block logged)."""
    program = linux_program(endian)
    symbols = elf_symbols(program)
    emulator = "qemu-mips" if endian == "big" else "qemu-mipsel"
    counts = {}
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "exec.log")
        subprocess.run([emulator, "-singlestep", "-d", "exec,nochain", "-D", log, program],
                       check=True, stdout=subprocess.DEVNULL, env=program_environment())
        with open(log) as trace:
            for line in trace:
                found = re.match(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/", line)
                if found:
                    name = sized_function(symbols, int(found.group(1), 16))
                    counts[name] = counts.get(name, 0) + 1
    return counts


def shares(counts):
    total = sum(counts.get(name, 0) for name in PROFILED)
    return {name: counts.get(name, 0) / total for name in PROFILED}


def connected(board):
    """A new XQ on the board's halted core with all its memory open; the XQ and the target."""
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    xq.EnableAllMemory(board.identifier)
    target = xq.AddTarget(board.identifier)[0]
    xq.Stop()
    return xq, target


def symbol_name(declaration):
    """The function's name in a record: the debug information names a function by its
    declaration ("profile_heavy(unsigned int)"), nm by its symbol."""
    return declaration.split("(")[0].split()[-1]


class ProfiledBoards(EachByteOrder):
    """A board of each byte order, profiled once for the class while its core runs the program
    from its entry under the ASID: cls.runs by byte order, what the profiler read back."""

    asid = ASID

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.runs = {}
        try:
            for board in cls.boards:
                cls.runs[board.endian] = cls.collect(board)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def collect(cls, board):
        elf = cls.elf(board.endian)
        enough, run = cls.before(board)
        xq, target = connected(board)
        try:
            xq.LoadProgramFile(elf)
            xq.WriteRegister("entryhi", cls.asid)
            profiler = xq.CreateStatisticalProfiler()
            profiler.SetSetting("CreateCoverageData", 1)
            progress = Progress()
            profiler.Start(1, 20, progress)
            run["collecting"] = profiler.Collecting()
            xq.Run()
            deadline = time.monotonic() + WAIT
            while profiler.NumberOfSamplesCollected() < enough and time.monotonic() < deadline:
                time.sleep(0.05)
            profiler.Stop(progress)
            xq.Stop()
            run.update(
                after=profiler.Collecting(),
                samples=profiler.NumberOfSamplesCollected(),
                functions=profiler.ReadFunctionSamples(0, ALL),
                function_count=profiler.NumberOfFunctionSamples(),
                addresses=profiler.ReadAddressSamples(0, ALL),
                address_count=profiler.NumberOfAddressSamples(),
                frames=[profiler.GetReferenceFrame(n) for n in range(2)],
                lines=profiler.ReadLineSamples(0, profiler.NumberOfLineSamples()),
                coverage=profiler.ReadFunctionCoverage(),
                messages=progress.messages)
            cls.after(xq, elf, run)
            xq.DestroyStatisticalProfiler(target)
            return run
        finally:
            xq.Disconnect()

    @classmethod
    def after(cls, xq, elf, run):
        """Reads what else the class checks while the core is stopped after the collection."""

    def each_run(self, check):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                check(self.runs[board.endian], board)

    def sampled_by_function(self, run):
        counts = {}
        for name, count, start, end, frame in run["functions"]:
            counts[symbol_name(name)] = counts.get(symbol_name(name), 0) + count
        return counts

    def test_samples_fall_in_the_functions_nm_lists(self):
        def check(run, board):
            symbols = elf_symbols(self.elf(board.endian))
            self.assertLessEqual(set(self.profiled), {symbol_name(r[0]) for r in run["functions"]})
            for name, count, start, end, frame in run["functions"]:
                self.assertNotEqual(name, OUTSIDE)
                nm_name = sized_function(symbols, start)
                self.assertEqual(symbol_name(name), nm_name, (name, hex(start)))
                nm_start, nm_size = symbols[nm_name]
                self.assertEqual((start, end),
                                 (core_address(nm_start), core_address(nm_start + nm_size)))
            # Each sampled address lies in the function of its frame that holds it, nm's.
            for address, count, frame in run["addresses"]:
                holding = [record[0] for record in run["functions"]
                           if record[4] == frame and record[2] <= address < record[3]]
                self.assertEqual([symbol_name(name) for name in holding],
                                 [sized_function(symbols, address)], hex(address))
                self.assertEqual(address, core_address(address))
        self.each_run(check)

    def test_samples_carry_the_programs_asid(self):
        def check(run, board):
            self.assertEqual(run["frames"], [self.frame, None])
            self.assertEqual({record[4] for record in run["functions"]}, {0})
            self.assertEqual({record[2] for record in run["addresses"]}, {0})
        self.each_run(check)


class StatisticalProfilerBoardTest(ProfiledBoards, unittest.TestCase):
    board_arguments = {"program": "profile_debug", "tap_items": ["halted", "pcsample"]}
    profiled = PROFILED
    # The frame of an EJTAG core's 'C' records: the ASID alone.
    frame = [ASID, 255, 0xFFFF, 255, NO_FRAME, False, "asid=%d" % ASID]

    @staticmethod
    def elf(endian):
        return program_elf("profile_debug", endian)

    @classmethod
    def before(cls, board):
        # Past the profiled code into the end loop: a sample every 32 instructions.
        histogram = qemu_histogram(board.endian)
        expected = sum(histogram.get(name, 0) for name in PROFILED)
        return expected // SAMPLE_PERIOD + 100, {"qemu": histogram}

    @classmethod
    def after(cls, xq, elf, run):
        run["result"] = xq.ReadMemoryBlock(elf_symbols(elf)["compute_result"][0], 1, 4)[0]

    def test_a_collection_samples_the_whole_run(self):
        def check(run, board):
            self.assertIs(run["collecting"], True)
            self.assertIs(run["after"], False)
            self.assertIn("Starting collection", run["messages"])
            # The program ran to its end, as far as the probe's samples took it.
            self.assertEqual(run["result"], self.qemu_result(board.endian))
            self.assertGreater(run["samples"], 0)
            self.assertEqual(sum(record[1] for record in run["functions"]), run["samples"])
            self.assertEqual(sum(record[1] for record in run["addresses"]), run["samples"])
            self.assertEqual(len(run["functions"]), run["function_count"])
            self.assertEqual(len(run["addresses"]), run["address_count"])
        self.each_run(check)

    def qemu_result(self, endian):
        """compute()'s result as the Linux build prints it under qemu-user."""
        emulator = "qemu-mips" if endian == "big" else "qemu-mipsel"
        ran = subprocess.run([emulator, linux_program(endian)], stdout=subprocess.PIPE,
                             text=True, check=True, env=program_environment())
        return int(ran.stdout.split()[-1], 16)

    def test_shares_follow_qemus_instruction_counts(self):
        def check(run, board):
            sampled = self.sampled_by_function(run)
            board_shares = shares(sampled)
            qemu_shares = shares(run["qemu"])
            for name in PROFILED:
                self.assertAlmostEqual(board_shares[name], qemu_shares[name], delta=TOLERANCE,
                                       msg="%s: %r" % (name, sampled))
            self.assertGreater(board_shares["profile_heavy"], board_shares["profile_medium"])
            self.assertGreater(board_shares["profile_medium"], board_shares["profile_light"])
        self.each_run(check)

    def test_lines_fold_at_the_first_address_of_their_line(self):
        def check(run, board):
            elf = program_elf("profile_debug", board.endian)
            sampled = [address for address, _, _ in run["addresses"]]
            placed = places(elf, sampled)
            # Every sampled address lies on a line of the program, as addr2line puts it.
            self.assertEqual(sorted(placed), sorted(sampled))
            rows = line_rows(elf)
            # The lines none of whose rows shares its address with another line's: at -O2 most
            # rows do, and the tools and the debug information's reader may then choose
            # different lines for an address.
            shared = {}
            for key, addresses in rows.items():
                for address in addresses:
                    shared.setdefault(address, set()).add(key)
            plain = {key for key, addresses in rows.items()
                     if all(shared[address] == {key} for address in addresses)}
            want = {}
            for address, count, frame in run["addresses"]:
                key = (os.path.basename(placed[address][0]), placed[address][1])
                if key in plain:
                    start = (min(rows[key]), frame)
                    want[start] = want.get(start, 0) + count
            self.assertGreaterEqual(len(want), 2)
            got = {(address, frame): count for address, count, frame in run["lines"]
                   if (address, frame) in want}
            self.assertEqual(got, want)
        self.each_run(check)

    def test_coverage_covers_the_profiled_functions(self):
        def check(run, board):
            ranges = {symbol_name(name): (start, end)
                      for name, _, start, end, _ in run["functions"]}
            for name in PROFILED:
                start, end = ranges[name]
                held = [record for record in run["coverage"] if start <= record[0] < end]
                self.assertTrue(held, name)
                for address, frame, sampled, instructions in held:
                    self.assertEqual(frame, 0)
                    self.assertTrue(0 < sampled <= instructions, (name, hex(address)))
                    # No more instructions than the function's bytes hold.
                    self.assertLessEqual(instructions, (end - start) // 4)
        self.each_run(check)

    def test_a_cancelled_start_leaves_the_profiler_idle(self):
        def check(run, board):
            xq, target = connected(board)
            try:
                xq.LoadProgramFileEx(program_elf("profile_debug", board.endian), True, 0x2)
                profiler = xq.CreateStatisticalProfiler()
                cancel = Progress(answer=False)
                profiler.Start(1, 20, cancel)
                self.assertIs(profiler.Collecting(), False)
                self.assertIn("user canceled load...", cancel.messages)
                self.assertNotIn("Starting collection", cancel.messages)
                self.assertEqual(cancel.percentages[-1], 100)
                self.assertEqual(profiler.NumberOfSamplesCollected(), 0)
                self.assertEqual(profiler.ReadFunctionSamples(0, ALL), [])
                self.assertEqual(profiler.ReadAddressSamples(0, ALL), [])
                self.assertIsNone(profiler.GetReferenceFrame(0))
                xq.DestroyStatisticalProfiler(target)
            finally:
                xq.Disconnect()
        self.each_run(check)


class StatisticalProfilerDbuBoardTest(ProfiledBoards, unittest.TestCase):
    """The 64-bit profile program on a DBU cluster's VP, which runs freely and samples its own PC
    every 32 instructions; the probe sends the samples new at each read as 'C' records with a
    64-bit PC, the ASID, the guest ID and the privilege mode."""

    board_arguments = {"kind": "BusBlaster", "core": "dbu", "program": "profile",
                       "tap_items": ["cores=1", "budget=20"],
                       "settings": ["core-settings=enter debug timeout=10000, "
                                    "monitor command timeout=20000"]}
    profiled = ["profile_heavy", "profile_light"]
    frame = [ASID, 255, 0, 0, NO_FRAME, False, "asid=%d,guest_id=0,pom=0" % ASID]
    # profile_heavy's three rounds take three quarters of the rounds' steps, as the program was
    # written; the DBU PC-sampling board test's tolerance.
    HEAVY = 0.75
    DBU_TOLERANCE = 0.06
    # The rounds' 36000 instructions give at most one sample a period.
    ROUNDS = 36000

    @staticmethod
    def elf(endian):
        return program64_elf("profile", endian)

    @classmethod
    def before(cls, board):
        return cls.ROUNDS // SAMPLE_PERIOD, {}

    def test_shares_follow_the_programs_steps(self):
        def check(run, board):
            sampled = self.sampled_by_function(run)
            heavy, light = sampled.get("profile_heavy", 0), sampled.get("profile_light", 0)
            self.assertGreaterEqual(heavy + light, 100, sampled)
            self.assertLessEqual(heavy + light, self.ROUNDS // SAMPLE_PERIOD, sampled)
            self.assertAlmostEqual(heavy / (heavy + light), self.HEAVY, delta=self.DBU_TOLERANCE)
        self.each_run(check)


if __name__ == "__main__":
    unittest.main()
