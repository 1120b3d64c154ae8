"""The statistical profiler of the deliverable module profiling MIPS real-time trace files, from
python3, on XQ-sim's simulated board in both byte orders: the board runs its demo with trace on,
and the test encoder (testing/mips_rtt) writes the board's executed-PC log as a trace file in
which two hardware threads with two ASIDs each run the whole log, with mode changes and counter
records between the PCs. The trace holds 32-bit PCs; the board's core is a 64-bit one, which runs
the demo at their sign extensions, where the program's symbols are: the profile's counts per
address and reference frame are those of the encoder's model of what a loader keeps, there, records without a PC count nothing, each frame is one
thread's ASID and TC, and the line samples fold the PCs at the first row address of their lines
as llvm-dwarfdump lists them, on the lines addr2line names; an empty file gives nothing."""
import collections
import json
import os
import subprocess
import unittest

from program_environment import program_environment
from xq_sim_fixture import (EachByteOrder, LoadMessages, elf_symbols, on_each_traced_board,
                            program_elf)

ENCODER = os.environ.get("XQ_MIPS_RTT_ENCODE", "")
# TCBCONFIG: revision 1, on-chip, 1024 words.
TCB_CONFIG = 0x000A0021
PCS = 800
PC_KIND = 1
# Core, TC and ASID of the two hardware threads that run the log.
THREADS = [(0, 0, 3), (0, 1, 12)]
NO_FRAME = 0xFFFFFFFF


def extended(address):
    """The 64-bit address at which the board's 64-bit core runs the 32-bit address, as nm gives
    the program's symbols: its sign extension."""
    return address | 0xFFFFFFFF00000000 if address & 0x80000000 else address


def places(elf, addresses):
    """addr2line's file and line of each address; addresses on no line are left out."""
    out = subprocess.run(["mips-linux-gnu-addr2line", "-e", elf] + ["0x%x" % a for a in addresses],
                         check=True, stdout=subprocess.PIPE, text=True,
                         env=program_environment()).stdout.split("\n")
    found = {}
    for address, line in zip(addresses, out):
        name, _, number = line.rpartition(":")
        number = number.split(" ")[0]
        if not name.startswith("??") and number.isdigit() and number != "0":
            found[address] = (name, int(number))
    return found


def instructions(elf):
    """The addresses of the instructions objdump disassembles, in the board's 64-bit form."""
    out = subprocess.run(["mips-linux-gnu-objdump", "-d", elf], check=True,
                         stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    found = []
    for line in out.splitlines():
        at, colon, rest = line.partition(":\t")
        if colon and at.strip() and all(c in "0123456789abcdef" for c in at.strip()):
            found.append(extended(int(at, 16) & 0xFFFFFFFF))
    return found


def line_rows(elf):
    """The addresses of the rows of each (file name, line) among llvm-dwarfdump's line rows, in
    the board's 64-bit form; sequence ends left out."""
    out = subprocess.run(["llvm-dwarfdump-14", "--debug-line", elf], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    names = {}
    rows = {}
    index = None
    for line in out.splitlines():
        fields = line.split()
        if line.startswith("debug_line["):
            names = {}
        elif line.startswith("file_names["):
            index = int(line[len("file_names["):line.index("]")])
        elif fields[:1] == ["name:"] and index is not None:
            names[index] = fields[1].strip('"')
            index = None
        elif (len(fields) > 3 and fields[0].startswith("0x") and "end_sequence" not in line
              and fields[1] != "0"):
            key = (names[int(fields[3])], int(fields[1]))
            rows.setdefault(key, set()).add(extended(int(fields[0], 16) & 0xFFFFFFFF))
    return rows


def line_starts(elf):
    """The lowest address of each (file name, line) among llvm-dwarfdump's line rows."""
    return {key: min(addresses) for key, addresses in line_rows(elf).items()}


class XQStatisticalTraceProfileTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"kind": "BusBlaster", "tap_items": ["tcb=0x%08X" % TCB_CONFIG]}

    def test_trace_files_of_the_board_log(self):
        self.assertTrue(os.access(ENCODER, os.X_OK),
                        "XQ_MIPS_RTT_ENCODE names no program: %r" % ENCODER)
        on_each_traced_board(self, PCS, "xq_profile_", self.check_board)

    def check_board(self, board, xq, target, log, scratch):
        self.assertEqual(len(log), PCS)
        # The demo's symbols and lines: the same code at the same addresses.
        elf = program_elf("demo_debug", board.endian)
        xq.LoadProgramFileEx(elf, True, 0x2)
        profiler = xq.CreateStatisticalProfiler()
        try:
            self.check_profile(profiler, scratch, elf, log, board.endian)
        finally:
            xq.DestroyStatisticalProfiler(target)

    def encode(self, scratch, log, endian):
        pcs = os.path.join(scratch, "pcs.txt")
        with open(pcs, "w") as out:
            out.write("\n".join("%x" % pc for pc in log))
        path = os.path.join(scratch, "capture.rtt")
        model_path = os.path.join(scratch, "model.json")
        threads = ",".join("%d:%d:%d" % thread for thread in THREADS)
        subprocess.run([ENCODER, pcs, path, model_path, "version=2", "endian=" + endian[0].upper(),
                        "threads=" + threads, "chunk=9", "mode=31", "counter=5"], check=True)
        with open(model_path) as model_file:
            return path, json.load(model_file)

    def check_profile(self, profiler, scratch, elf, log, endian):
        path, model = self.encode(scratch, log, endian)
        # What a loader keeps of each thread: its PCs count, its mode changes do not.
        want = collections.Counter()
        skipped = 0
        for thread, rows in enumerate(model):
            for frame, address, data, kind, task, event in rows:
                if kind == PC_KIND:
                    want[(task, THREADS[thread][1], extended(address & 0xFFFFFFFF))] += 1
                else:
                    skipped += 1
        self.assertGreater(skipped, 0)
        self.assertEqual(sum(want.values()), 2 * len(log))

        profiler.SetSetting("CreateCoverageData", 1)
        progress = LoadMessages()
        profiler.ProfileFromTraceFile(path, progress)
        self.assertIn("Processing trace samples ", progress.messages)
        self.assertEqual(progress.messages[-1], "Processing line information")
        self.assertEqual(profiler.NumberOfSamplesCollected(), 2 * len(log))
        frames = {}
        for frame in range(2):
            asid, tc, guest, pom, context, eva, text = profiler.GetReferenceFrame(frame)
            self.assertEqual(text, "asid=%d,tc_id=%d" % (asid, tc))
            self.assertEqual((guest, pom, context, eva), (0xFFFF, 255, NO_FRAME, False))
            frames[frame] = (asid, tc)
        self.assertEqual(sorted(frames.values()), sorted((asid, tc) for _, tc, asid in THREADS))
        self.assertIsNone(profiler.GetReferenceFrame(2))
        got = collections.Counter()
        for address, count, frame in profiler.ReadAddressSamples(0, 1 << 30):
            got[frames[frame] + (address,)] += count
        self.assertEqual(got, want)
        self.assertEqual(profiler.NumberOfAddressSamples(), len(want))
        # Every sample falls in one of the program's functions, as nm places them.
        starts = {extended(address) for address, _ in elf_symbols(elf).values()}
        functions = profiler.ReadFunctionSamples(0, 100)
        self.assertEqual(len(functions), profiler.NumberOfFunctionSamples())
        self.assertEqual(sum(f[1] for f in functions), 2 * len(log))
        self.assertTrue({f[2] for f in functions} <= starts, functions)
        # The load's store files went with the profile.
        self.assertFalse(os.path.exists(path + ".all_samples"))

        # Lines: each PC counts at the first address llvm-dwarfdump's rows give the line that
        # addr2line puts it on.
        sampled = sorted({address for _, _, address in want})
        placed = places(elf, sampled)
        self.assertGreater(len(placed), len(sampled) // 2)
        first = line_starts(elf)
        want_lines = collections.Counter()
        for (asid, tc, address), count in want.items():
            if address in placed:
                name, number = placed[address]
                # A line of MIPS16e code starts at an odd row (the ISA bit, as the line table
                # gives compressed code); the profile counts it at the instruction's address.
                want_lines[(asid, tc, first[(os.path.basename(name), number)] & ~1)] += count
        lines = profiler.ReadLineSamples(0, profiler.NumberOfLineSamples())
        got_lines = collections.Counter()
        for address, count, frame in lines:
            got_lines[frames[frame] + (address,)] += count
        self.assertEqual(got_lines, want_lines)
        # With two frames, line coverage has a second record per line sample over both.
        coverage = profiler.ReadLineCoverage()
        self.assertEqual(len(coverage), 2 * len(lines))
        self.assertEqual([record[:2] for record in coverage],
                         [[address, frame] for address, _, frame in lines]
                         + [[address, NO_FRAME] for address, _, _ in lines])

        # Function coverage: a record at each place of a hit function's first line, counting
        # objdump's instructions in the function nm sizes there and the sampled ones, per frame
        # and over both.
        sizes = {extended(address): size for address, size in elf_symbols(elf).values() if size}
        code = instructions(elf)
        records = profiler.ReadFunctionCoverage()
        self.assertGreaterEqual(len(records), 3)
        self.assertTrue(all(record[2] for record in records), records)
        for place, frame, hit, count in records:
            start = max(address for address in sizes if address <= place)
            end = start + sizes[start]
            self.assertLess(place, end)
            self.assertEqual(count, len([a for a in code if start <= a < end]), hex(start))
            self.assertEqual(hit, len({address for asid, tc, address in want
                                       if start <= address < end
                                       and frame in (NO_FRAME,) + tuple(
                                           f for f, key in frames.items() if key == (asid, tc))}))

        # A file of no record: nothing at all.
        empty = os.path.join(scratch, "empty.rtt")
        open(empty, "wb").close()
        profiler.ProfileFromTraceFile(empty)
        self.assertEqual(profiler.NumberOfSamplesCollected(), 0)
        self.assertEqual(profiler.NumberOfFunctionSamples(), 0)
        self.assertEqual(profiler.ReadFunctionSamples(0, 100), [])
        self.assertEqual(profiler.NumberOfLineSamples(), 0)
        self.assertEqual(profiler.ReadLineCoverage(), [])
        self.assertIsNone(profiler.GetReferenceFrame(0))


if __name__ == "__main__":
    unittest.main()
