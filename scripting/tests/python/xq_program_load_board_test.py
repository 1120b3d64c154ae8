"""Program loads through XQ on XQ-sim serving the simulated board: the deliverable module's
LoadProgramFileEx puts a cross-compiled program (code, data, a .bss left to the loader) on the
board's MIPS32 core in both byte orders and on its MIPS64 release 6 core, with a progress object
hearing messages, phases and percentages and the timing line. What the load did is read back a
second way: the board's memory through a direct probe client (XQtiny) against objcopy's and
readelf's view of the file, the PC against readelf's entry, a breakpoint at nm's main that is hit.
A copy without program headers loads by sections, with the alignment padding written as zeros
or left alone. A load with option 0x8 writes the image and leaves the thread the program it
had; a shared object's symbols join the loaded program at an address and leave it again. The
failures: a cancellation from the progress object, a relocatable object, a missing file, a
segment where the board has no memory, and stores the board drops (a control of the board
program), which the verify names. Under a board description with cacheable RAM, the
valid ranges are the description's and a change the direct client makes behind XQ's back shows
in XQ's next call."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import (BOOT_END, BOOT_START, RAM_END, RAM_START, EachBoard,
                            cacheable_ram_description, core_address, elf_symbols, message_of, program64_elf,
                            program_elf)

# Options of LoadProgramFileEx: stop first, download, symbols, load-by-sections gap filling,
# zero .bss, verify.
STOP_FIRST = 0x1
SYMBOLS = 0x2
GAP_FILLING = 0x10
# Loads into a program-file container of the load's own, which goes with the load.
OWN_CONTAINER = 0x8
ZERO_BSS = 0x40
VERIFY = 0x200
FULL_LOAD = STOP_FIRST | SYMBOLS | ZERO_BSS | VERIFY
RUN_AFTER = 0x100
TIMING = re.compile(r"^\(Binary download and verify completed in \d+\.\d\d seconds at \d+KB/sec\)$")
# Where the board has no memory: kseg0 above its 16 MiB of RAM.
NO_MEMORY = 0x8F000000
# Where a further file's symbols go: kseg0 above the board programs.
SYMBOL_BASE = 0x84000000
GARBAGE = 0xA5
# The phases of the program file's processing as the adaptor logs them.
PHASE = re.compile(r"^Processing ")
# The texts of the loading phases, by phase number, as the loader's documentation lists them.
LOADING_PHASES = {
    47400: "Processing Object File",
    47401: "Processing Section Information...",
    47402: "Processing Symbols: raw linkage symbols...",
    47403: "Processing Symbols: linkage names and labels...",
    47404: "Processing Relocation Information...",
    47405: "Processing Symbols: raw dynamic linkage symbols...",
    47406: "Processing Symbols: dynamic linkage names and labels...",
    47407: "Processing Debug Symbol Abbreviations...",
    47408: "Processing Debug Symbol Information...",
    47409: "Processing Source File Information...",
    47410: "Processing Macro Information...",
    47411: "Processing Debug Symbol Declaration Coordinates...",
    47412: "Processing Structures/Unions/Classes: anonymous members...",
    47413: "Processing Functions: addresses...",
    47414: "Processing Functions: specifications...",
    47415: "Processing Functions: removing redundant information pass 1...",
    47416: "Processing Functions: removing redundant information pass 2...",
    47417: "Processing Types: fixup definitions to declarations...",
    47418: "Processing Types: fixup SUC definitions to declarations...",
    47419: "Processing Types: equivalencing classes and structures...",
    47420: "Processing Symbols: removing other redundant information...",
    47421: "Processing Source Information: building scope symbols and sorting...",
    47422: "Processing Source Information: building temporary source scope address map...",
    47423: "Processing Source Information: building final scope address map...",
    47424: "Processing Source Information: scoping source addresses...",
    47425: "Processing Source Information: scoping source addresses...",
    47426: "Processing Source Information: building temporary file[line] map...",
    47427: "Processing Source Information: building final non-overlayed source address map...",
    47428: "Processing Source Information: building final overlayed file[line] map...",
    47429: "Processing Source Information: building final overlayed source address map...",
    47430: "Processing Symbol Name Information...",
    47431: "Not required",
}


# The MIPS binutils read both the 32-bit and the 64-bit fixtures.
OBJCOPY = "mips-linux-gnu-objcopy"


def run(*command):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def file_bytes(path):
    with open(path, "rb") as contents:
        return contents.read()


def load_segments(elf):
    """readelf's PT_LOAD entries: (file offset, address, file size, memory size)."""
    segments = []
    for line in run("readelf", "-lW", elf).splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD":
            segments.append(tuple(int(fields[i], 16) for i in (1, 2, 4, 5)))
    return segments


def alloc_sections(elf):
    """readelf's allocated sections: name to (address, size, NOBITS)."""
    sections = {}
    for line in run("readelf", "-SW", elf).splitlines():
        found = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(PROGBITS|NOBITS)\s+([0-9a-f]+)\s+[0-9a-f]+\s+"
                         r"([0-9a-f]+)\s+\S+\s+(\S*A\S*)\s", line)
        if found:
            sections[found.group(1)] = (int(found.group(3), 16), int(found.group(4), 16),
                                        found.group(2) == "NOBITS")
    return sections


def entry_point(elf):
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", run("readelf", "-h", elf))
               .group(1), 16)


def patched_copy(elf, folder, name, patch):
    """A copy of the ELF file with patch(bytes, header fields) applied."""
    data = bytearray(file_bytes(elf))
    wide = data[4] == 2
    order = ">" if data[5] == 2 else "<"
    patch(data, wide, order)
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


def without_program_headers(data, wide, order):
    struct.pack_into(order + "H", data, 0x38 if wide else 0x2C, 0)


def first_segment_at(address):
    """A patch that moves the first PT_LOAD entry (and nothing else) to the address."""
    def patch(data, wide, order):
        phoff = struct.unpack_from(order + ("Q" if wide else "I"), data, 0x20 if wide else 0x1C)[0]
        if wide:
            struct.pack_into(order + "QQ", data, phoff + 0x10, address, address)
        else:
            struct.pack_into(order + "II", data, phoff + 0x08, address, address)
    return patch


class LoadProgress:
    """A binary progress object keeping what the load reports, and every call in the order of
    arrival; it asks the load to stop after stop_after continue queries, or once it has heard
    the phase stop_in."""

    def __init__(self, stop_after=None, stop_in=None):
        self.messages = []
        self.percentages = []
        self.bin_percentages = []
        self.enabled = []
        self.events = []
        self.queries = 0
        self.stop_after = stop_after
        self.stop_in = stop_in

    def should_continue(self):
        self.events.append(("continue",))
        self.queries += 1
        if self.stop_in is not None and self.stop_in in self.messages:
            return False
        return self.stop_after is None or self.queries <= self.stop_after

    def set_percentage(self, percentage):
        self.events.append(("percentage", percentage))
        self.percentages.append(percentage)

    def set_bin_percentage(self, percentage):
        self.events.append(("bin", percentage))
        self.bin_percentages.append(percentage)

    def add_message(self, message):
        self.events.append(("message", message))
        self.messages.append(message)

    def enable_progress(self, enable):
        self.events.append(("symbols", enable))
        self.enabled.append(("symbols", enable))

    def enable_bin_progress(self, enable):
        self.events.append(("binary", enable))
        self.enabled.append(("binary", enable))

    def positions_by_phase(self):
        """The symbol positions heard after each phase message, by phase."""
        phases = {}
        current = None
        for event in self.events:
            if event[0] == "message" and event[1].startswith("Processing "):
                current = phases.setdefault(event[1], [])
            elif event[0] == "percentage" and current is not None:
                current.append(event[1])
        return phases


# The phases of the file's processing in which a static program's symbols are read.
SYMBOL_PHASES = ["Processing Section Information...",
                 "Processing Symbols: raw linkage symbols...",
                 "Processing Symbols: linkage names and labels..."]


BOARDS = [
    {"endian": "big"},
    {"endian": "little"},
    {"endian": "big", "core": "mips64", "program": "demo"},
]


class BoardLoads(EachBoard):
    """What the program-load tests share: a board of each kind, a new XQ and a scratch folder
    per test, and the board's memory read and written through its direct client."""

    board_variants = BOARDS

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()
        shutil.rmtree(self.folder)

    def each_board(self, check, open_memory=None):
        """Runs check(board, tiny, fixture) on each board, with a new target of a new XQ whose
        memory open_memory(board) opens (all of it unless given)."""
        for board in self.boards:
            with self.subTest(core=board.core, endian=board.endian):
                self.xq.Disconnect()
                (open_memory or self.open_all_memory)(board)
                self.xq.AddTarget(board.identifier)
                # Every load resets the core first; the simulated board needs no time held in
                # reset, so the reset takes none of the default half second twice over.
                self.xq.WriteXQSetting("reset duration", 0)
                tiny = XQscript.XQtiny(board.identifier)
                try:
                    check(board, tiny, self.fixture(board))
                finally:
                    board.keep_stores()
                    del tiny
                    self.xq.RemoveTarget(board.identifier)

    def open_all_memory(self, board):
        self.xq.EnableAllMemory(board.identifier)

    @staticmethod
    def fixture_of(board):
        """The board's program-load fixture as the build made it."""
        if board.core == "mips64":
            return program64_elf("download", board.endian)
        return program_elf("download", board.endian)

    def fixture(self, board):
        """A copy of the board's program-load fixture in the test's folder, beside a link to it
        whose name differs in letter case only."""
        built = self.fixture_of(board)
        copy = os.path.join(self.folder, "download_%s_%s.elf" % (board.core, board.endian))
        shutil.copyfile(built, copy)
        os.symlink(os.path.basename(copy), os.path.join(self.folder,
                                                        os.path.basename(copy).upper()))
        return copy

    @staticmethod
    def address(board, address):
        """An address of the file as the board's direct client takes it."""
        return core_address(address) if board.core == "mips64" else address & 0xFFFFFFFF

    def read(self, tiny, board, address, size):
        return bytes(tiny.ReadMemoryBlock(self.address(board, address), size, 1))

    def fill(self, tiny, board, address, size, value=GARBAGE):
        tiny.WriteMemoryBlock(self.address(board, address), size, 1, bytes([value]) * size)
        self.assertEqual(self.read(tiny, board, address, size), bytes([value]) * size)

    def garble(self, tiny, board, elf):
        """Fills the memory every segment covers with garbage, behind XQ's back."""
        for _, address, _, memory_size in load_segments(elf):
            self.fill(tiny, board, address, memory_size)

    def stop(self):
        """Stops the target when it runs (a stopped target's Stop answers false)."""
        if self.xq.IsRunning():
            self.assertTrue(self.xq.Stop())

    def halts(self):
        deadline = time.monotonic() + 60
        while self.xq.IsRunning() and time.monotonic() < deadline:
            time.sleep(0.01)
        return not self.xq.IsRunning()

    def assert_segments_loaded(self, tiny, board, elf, bss_zeroed):
        data = file_bytes(elf)
        for offset, address, file_size, memory_size in load_segments(elf):
            self.assertEqual(self.read(tiny, board, address, file_size),
                             data[offset:offset + file_size], hex(address))
            tail = self.read(tiny, board, address + file_size, memory_size - file_size)
            expected = bytes(len(tail)) if bss_zeroed else bytes([GARBAGE]) * len(tail)
            self.assertEqual(tail, expected, "the tail of the segment at 0x%x" % address)
        # objcopy's image of the loadable sections is what memory holds from the first on.
        image = os.path.join(self.folder, "image.bin")
        run(OBJCOPY, "-O", "binary", elf, image)
        first = min(a for a, _, nobits in alloc_sections(elf).values() if not nobits)
        expected = file_bytes(image)
        self.assertEqual(self.read(tiny, board, first, len(expected)), expected)

    def assert_stopped_at(self, board, address):
        """The PC as the core holds it: 32 bits on the MIPS32 core, 64 on the MIPS64 one."""
        self.assertEqual(self.xq.ReadRegister("pc"), self.address(board, address))


class XQProgramLoadBoardTest(BoardLoads, unittest.TestCase):
    def test_a_load_with_progress_writes_verifies_and_runs_to_main(self):
        def check(board, tiny, elf):
            self.garble(tiny, board, elf)
            progress = LoadProgress()
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD, progress)
            # The board's memory, read by the direct client, is the file's.
            self.assert_segments_loaded(tiny, board, elf, bss_zeroed=True)
            self.assert_stopped_at(board, entry_point(elf))
            # What the progress object heard: both phases, percentages rising to 100, the
            # phases of the file's processing and the timing line of the written image.
            self.assertIn(("binary", True), progress.enabled)
            self.assertIn(("symbols", True), progress.enabled)
            self.assertTrue(progress.bin_percentages, progress.messages)
            self.assertEqual(progress.bin_percentages, sorted(progress.bin_percentages))
            self.assertEqual(progress.bin_percentages[-1], 100.0)
            self.assertTrue(any(TIMING.match(m) for m in progress.messages), progress.messages)
            self.assertTrue(any(PHASE.match(m) for m in progress.messages), progress.messages)
            # The loaded file is known by its absolute name, in any letter case (a link whose
            # name differs in case only names the same file), and not by a relative one.
            self.assertEqual(self.xq.GetProgramFileName(), os.path.abspath(elf))
            self.assertTrue(self.xq.IsSameProgramFile(elf))
            # The thread now counts as loaded: it is the one the loaded-threads walk lists.
            threads = self.xq.GetAllThreads()
            self.assertTrue(threads)
            self.assertEqual(self.xq.GetLoadedThreads(), threads)
            self.assertFalse(self.xq.IsSameProgramFile(os.path.relpath(elf)))
            upper = os.path.join(os.path.dirname(elf), os.path.basename(elf).upper())
            self.assertTrue(self.xq.IsSameProgramFile(upper))
            # A rewritten file is another one. The file's time is kept in seconds: the rewrite
            # is dated two seconds on rather than waited for.
            shutil.copyfile(self.fixture_of(board), elf)
            later = time.time() + 2
            os.utime(elf, (later, later))
            self.assertFalse(self.xq.IsSameProgramFile(elf))
            # A breakpoint at main (nm's address) stops the loaded program there.
            main = elf_symbols(elf)["main"][0]
            self.xq.CreateBreakpoint(0, self.address(board, main))
            self.assertTrue(self.xq.Run())
            self.assertTrue(self.halts(), self.xq.GetThreadStatus())
            self.assert_stopped_at(board, main)
            self.xq.ClearAllBreakpoints()
        self.each_board(check)

    def assert_every_phase_once(self, progress):
        """The progress object heard the whole load's phase and then the section phase by the
        texts of the phase table, never an unknown phase; every counted phase once, in the order
        of the numbers, either by its text as it ran or by its text followed by "Not required"
        when the load passed it over; the processing percentages never go back and end at 100.
        Answers the phase texts heard after the whole load's."""
        phases = [m for m in progress.messages if PHASE.match(m)]
        self.assertEqual(phases[:2], [LOADING_PHASES[47400], LOADING_PHASES[47401]],
                         progress.messages)
        counted = range(47401, 47431)
        passed_over = {n: LOADING_PHASES[n] + LOADING_PHASES[47431] for n in counted}
        known = set(LOADING_PHASES.values()) | set(passed_over.values())
        for phase in phases:
            self.assertIn(phase, known, progress.messages)
        self.assertNotIn("Processing unknown phase...", progress.messages)
        # 47424 and 47425 share one text.
        self.assertEqual(len(phases), 1 + len(counted), phases)
        for number, message in zip(counted, phases[1:]):
            self.assertIn(message, (LOADING_PHASES[number], passed_over[number]), phases)
        self.assertTrue(progress.percentages, progress.messages)
        self.assertEqual(progress.percentages, sorted(progress.percentages))
        self.assertTrue(all(0.0 <= p <= 100.0 for p in progress.percentages),
                        progress.percentages)
        self.assertEqual(progress.percentages[-1], 100.0, progress.percentages)
        return phases[1:]

    def test_a_load_reports_its_phases_by_their_texts(self):
        """A full load: every counted phase heard once (see assert_every_phase_once); the sections
        and the linkage symbols run and the load passes the last phase over."""
        def check(board, tiny, elf):
            progress = LoadProgress()
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD, progress)
            self.assert_segments_loaded(tiny, board, elf, bss_zeroed=True)
            counted = self.assert_every_phase_once(progress)
            self.assertEqual(counted[:3], SYMBOL_PHASES, counted)
            self.assertEqual(counted[-1], LOADING_PHASES[47430] + LOADING_PHASES[47431], counted)
        self.each_board(check)

    def test_a_load_without_symbols_still_ends_its_phases(self):
        """A load without the symbols option writes the image and reads the file's sections
        only: the symbol phases are passed over, yet every counted phase is heard once and the
        processing ends at 100, as for a full load. The program has no symbols then: main,
        which nm names, has no name."""
        def check(board, tiny, elf):
            progress = LoadProgress()
            self.garble(tiny, board, elf)
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD & ~SYMBOLS, progress)
            self.assert_segments_loaded(tiny, board, elf, bss_zeroed=True)
            self.assertIn(("symbols", False), progress.enabled)
            counted = self.assert_every_phase_once(progress)
            self.assertEqual(counted[0], LOADING_PHASES[47401], counted)
            passed_over = [LOADING_PHASES[n] + LOADING_PHASES[47431] for n in (47402, 47403)]
            self.assertEqual(counted[1:3], passed_over, counted)
            main = self.address(board, elf_symbols(elf)["main"][0])
            with self.assertRaises(XQscript.InvalidArgError):
                self.xq.LookUpSymbol(main)
        self.each_board(check)

    def test_the_symbol_phases_reach_the_progress_in_order(self):
        """The program's ELF symbols are read in stages after its sections: the progress object
        hears each phase once, in that order, and the position within a phase never goes
        back."""
        def check(board, tiny, elf):
            progress = LoadProgress()
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD, progress)
            heard = [m for m in progress.messages if m in SYMBOL_PHASES]
            self.assertEqual(heard, SYMBOL_PHASES, progress.messages)
            for phase, positions in progress.positions_by_phase().items():
                self.assertEqual(positions, sorted(positions), phase)
                self.assertTrue(all(0.0 <= p <= 100.0 for p in positions), phase)
            self.assertTrue(progress.positions_by_phase()[SYMBOL_PHASES[-1]])
            # The position is one over the whole load: each phase goes on from where the one
            # before it ended, above where it began.
            by_phase = progress.positions_by_phase()
            for before, after in zip(SYMBOL_PHASES, SYMBOL_PHASES[1:]):
                self.assertEqual(by_phase[after][0], by_phase[before][-1], after)
                self.assertLess(by_phase[before][0], by_phase[before][-1], before)
            # The symbols are read before the image, written beside them, is complete.
            self.assertLess(progress.events.index(("message", SYMBOL_PHASES[-1])),
                            progress.events.index(("bin", 100.0)))
        self.each_board(check)

    def test_a_progress_that_cancels_in_the_symbol_phase_ends_the_load(self):
        """A progress object that asks the load to stop while the symbols are read ends it
        there: the load fails as cancelled, no later phase is reported, the image (written
        beside the symbols) never completes, and the thread knows no program."""
        def check(board, tiny, elf):
            self.garble(tiny, board, elf)
            progress = LoadProgress(stop_in=SYMBOL_PHASES[1])
            with self.assertRaises(XQscript.OperationCancelled) as caught:
                self.xq.LoadProgramFileEx(elf, True, FULL_LOAD, progress)
            self.assertEqual(message_of(caught.exception),
                             "The download has been cancelled by the user")
            self.assertNotIn(SYMBOL_PHASES[2], progress.messages)
            self.assertFalse(any(TIMING.match(m) for m in progress.messages), progress.messages)
            self.assertNotIn(("bin", 100.0), progress.events)
            self.assertEqual(self.xq.GetProgramFileName(), "")
            self.assertFalse(self.xq.IsSameProgramFile(elf))
            # The next load goes through as a whole.
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD, LoadProgress())
            self.assert_segments_loaded(tiny, board, elf, bss_zeroed=True)
        self.each_board(check)

    def test_a_breakpoint_set_before_a_load_is_hit_after_it(self):
        """The load writes under the thread's breakpoints suppressed and puts them back over the
        new program: the breakpoint's instruction is in memory again, it stops the new program,
        and once cleared the file's code (not the old program's) is what remains."""
        def check(board, tiny, elf):
            main = elf_symbols(elf)["main"][0]
            offset, start, _, _ = load_segments(elf)[0]
            code = file_bytes(elf)[offset + main - (start & 0xFFFFFFFF):][:4]
            self.stop()
            self.xq.CreateBreakpoint(0, self.address(board, main))
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD, LoadProgress())
            self.assertNotEqual(self.read(tiny, board, main, 4), code)
            self.assertTrue(self.xq.Run())
            self.assertTrue(self.halts(), self.xq.GetThreadStatus())
            self.assert_stopped_at(board, main)
            self.xq.ClearAllBreakpoints()
            self.assertEqual(self.read(tiny, board, main, 4), code)
        self.each_board(check)

    def test_a_load_into_a_container_of_its_own_leaves_the_threads_program(self):
        """Option 0x8 writes the image as any load does, but the program it read goes with the
        load: the thread keeps the program it had, none at first, and then the one a load
        without the option put there; a failed load of that kind leaves it too."""
        def check(board, tiny, elf):
            self.stop()
            other = os.path.join(self.folder, "other.elf")
            shutil.copyfile(elf, other)
            for loaded_before in ("", os.path.abspath(elf)):
                with self.subTest(loaded_before=loaded_before):
                    if loaded_before:
                        self.xq.LoadProgramFileEx(elf, True, FULL_LOAD, LoadProgress())
                    self.garble(tiny, board, elf)
                    self.xq.LoadProgramFileEx(other, True, FULL_LOAD | OWN_CONTAINER,
                                              LoadProgress())
                    self.assert_segments_loaded(tiny, board, other, bss_zeroed=True)
                    self.assert_stopped_at(board, entry_point(other))
                    self.assertEqual(self.xq.GetProgramFileName(), loaded_before)
                    self.assertFalse(self.xq.IsSameProgramFile(other))
            relocatable = os.path.join(self.folder, "relocatable.elf")
            with open(relocatable, "wb") as out:
                data = bytearray(file_bytes(elf))
                struct.pack_into((">" if data[5] == 2 else "<") + "H", data, 0x10, 1)
                out.write(data)
            with self.assertRaises(XQscript.LoadProgramFileError) as caught:
                self.xq.LoadProgramFileEx(relocatable, True, FULL_LOAD | OWN_CONTAINER,
                                          LoadProgress())
            self.assertTrue(message_of(caught.exception).startswith(
                "Error: Program File is not an executable"), str(caught.exception))
            self.assertEqual(self.xq.GetProgramFileName(), os.path.abspath(elf))
        self.each_board(check)

    def test_symbols_of_a_further_file_at_an_address(self):
        """LoadProgramFileSymbolsAtAddress adds a shared object's symbols to the loaded
        program's at the address, which the progress object hears; the program stays the
        loaded one. While the file is there it cannot go to another address too (the
        object-file set's refusal shows it is there); once unloaded by name it can. Address 0
        and a missing file are refused."""
        def check(board, tiny, elf):
            xq = self.xq
            xq.LoadProgramFileEx(elf, True, SYMBOLS)
            source = os.path.join(self.folder, "extra.c")
            with open(source, "w") as out:
                out.write("int extra_function(int x) { return x * 3 + 1; }\n")
            library = os.path.join(self.folder, "libextra.so")
            compiler = ("mipsisa64r6-linux-gnuabi64-gcc" if board.core == "mips64"
                        else "mips-linux-gnu-gcc")
            endian = "-EB" if board.endian == "big" else "-EL"
            run(compiler, endian, "-shared", "-fPIC", "-nostdlib", "-o", library, source)
            base = self.address(board, SYMBOL_BASE)
            elsewhere = self.address(board, SYMBOL_BASE + 0x100000)

            progress = LoadProgress()
            xq.LoadProgramFileSymbolsAtAddress(library, base, progress)
            self.assertEqual([m for m in progress.messages if "symbols for" in m],
                             ["Loading symbols for " + library, "Loaded symbols for " + library])
            self.assertEqual(xq.GetProgramFileName(), os.path.abspath(elf))
            refusals = [(library, elsewhere, XQscript.LoadProgramFileError,
                         'Failed to load "%s"' % library),
                        (library, 0, XQscript.LoadProgramFileError,
                         'Failed to load "%s"' % library),
                        (os.path.join(self.folder, "missing.so"), base,
                         XQscript.InvalidArgError, "Unable to open file")]
            for path, address, kind, start in refusals:
                with self.subTest(path=os.path.basename(path), address=hex(address)):
                    with self.assertRaises(kind) as caught:
                        xq.LoadProgramFileSymbolsAtAddress(path, address)
                    text = message_of(caught.exception)
                    self.assertTrue(text.startswith(start) and len(text) > len(start), text)
            # Unloaded by a name in other letter case (a link to it), it goes elsewhere; the
            # program stays.
            upper = os.path.join(self.folder, "LIBEXTRA.SO")
            if not os.path.lexists(upper):
                os.symlink(os.path.basename(library), upper)
            xq.UnloadProgramFileSymbols(upper)
            xq.LoadProgramFileSymbolsAtAddress(library, elsewhere)
            xq.UnloadProgramFileSymbols(library)
            self.assertEqual(xq.GetProgramFileName(), os.path.abspath(elf))
        self.each_board(check)

    def test_the_loaded_program_runs_or_runs_to_the_start_address(self):
        """Option 0x100 runs the program after the load: it runs through main into the loop it
        ends in. A start address runs to it instead, with option 0x100 too."""
        def check(board, tiny, elf):
            symbols = elf_symbols(elf)
            main = self.address(board, symbols["main"][0])
            end = symbols["download_done" if board.core == "mips64" else "_done"][0]
            self.xq.LoadProgramFileEx(elf, True, FULL_LOAD | RUN_AFTER, LoadProgress())
            self.assertTrue(self.xq.IsRunning())
            loop = (self.address(board, end), self.address(board, end + 4))
            deadline = time.monotonic() + 60
            while True:
                self.stop()
                if self.xq.ReadRegister("pc") in loop:
                    break
                self.assertLess(time.monotonic(), deadline, "the program never reached its end")
                self.assertTrue(self.xq.Run())
                time.sleep(0.05)
            for options in (FULL_LOAD, FULL_LOAD | RUN_AFTER):
                with self.subTest(options=hex(options)):
                    self.xq.LoadProgramFileEx(elf, True, options, None, "", main)
                    self.assertTrue(self.halts(), self.xq.GetThreadStatus())
                    self.assert_stopped_at(board, symbols["main"][0])
        self.each_board(check)

    def test_without_zero_fill_the_bss_keeps_what_it_held(self):
        """Options without 0x40, and LoadProgramFile's forms (options 0, with or without its
        progress flag), write the file's bytes and leave the rest of each segment alone. A
        command line goes to the thread's file server once the image is written; the board's
        MIPS file server takes it, and the program is kept."""
        loads = [lambda xq, elf: xq.LoadProgramFileEx(elf, True, STOP_FIRST | SYMBOLS),
                 lambda xq, elf: xq.LoadProgramFile(elf),
                 lambda xq, elf: xq.LoadProgramFile(elf, False)]

        def check(board, tiny, elf):
            self.stop()
            for number, load in enumerate(loads):
                with self.subTest(load=number):
                    self.garble(tiny, board, elf)
                    load(self.xq, elf)
                    self.assert_segments_loaded(tiny, board, elf, bss_zeroed=False)
                    self.assert_stopped_at(board, entry_point(elf))
                    self.assertEqual(self.xq.GetProgramFileName(), os.path.abspath(elf))
            self.garble(tiny, board, elf)
            self.xq.LoadProgramFile(elf, False, "arguments")
            self.assert_segments_loaded(tiny, board, elf, bss_zeroed=False)
            self.assertEqual(self.xq.GetProgramFileName(), os.path.abspath(elf))
        self.each_board(check)

    def test_a_file_without_program_headers_loads_by_sections(self):
        def check(board, tiny, elf):
            copy = patched_copy(elf, self.folder, "sections.elf", without_program_headers)
            self.assertEqual(load_segments(copy), [])
            sections = alloc_sections(copy)
            data_sections = sorted(v[:2] for v in sections.values() if not v[2])
            # The alignment padding between two sections next to each other.
            gaps = [(a + s, b) for (a, s), (b, _) in zip(data_sections, data_sections[1:])
                    if 0 < b - (a + s) < 16]
            for options, padding in ((STOP_FIRST | SYMBOLS | ZERO_BSS | GAP_FILLING, 0),
                                     (STOP_FIRST | SYMBOLS | ZERO_BSS, GARBAGE)):
                with self.subTest(options=hex(options)):
                    self.garble(tiny, board, elf)
                    self.xq.LoadProgramFileEx(copy, True, options)
                    for name, (address, size, nobits) in sections.items():
                        want = bytes(size) if nobits else section_bytes(elf, name, self.folder)
                        self.assertEqual(self.read(tiny, board, address, size), want, name)
                    for start, end in gaps:
                        self.assertEqual(self.read(tiny, board, start, end - start),
                                         bytes([padding]) * (end - start), hex(start))
                    self.assert_stopped_at(board, entry_point(elf))
        self.each_board(check)

    def test_failures_of_a_load(self):
        def check(board, tiny, elf):
            xq = self.xq
            # Cancelled by the progress object once the image is being written.
            progress = LoadProgress(stop_after=2)
            with self.assertRaises(XQscript.OperationCancelled) as caught:
                xq.LoadProgramFileEx(elf, True, FULL_LOAD, progress)
            self.assertEqual(message_of(caught.exception),
                             "The download has been cancelled by the user")
            self.assertEqual(xq.GetProgramFileName(), "")
            self.assertFalse(xq.IsSameProgramFile(elf))

            relocatable = os.path.join(self.folder, "download.o")
            if board.core == "mips64":
                compiler = ["mipsisa64r6-linux-gnuabi64-gcc", "-mabi=64"]
                source = os.path.join(SOURCES, "programs64", "download.S")
            else:
                compiler = ["mips-linux-gnu-gcc", "-mno-abicalls", "-fno-pic"]
                source = os.path.join(SOURCES, "programs", "download.c")
            run(*compiler, "-c", "-o", relocatable, source)
            missing = os.path.join(self.folder, "missing.elf")
            unmapped = patched_copy(elf, self.folder, "unmapped.elf", first_segment_at(
                core_address(NO_MEMORY) if board.core == "mips64" else NO_MEMORY))
            cases = [
                (relocatable, XQscript.LoadProgramFileError,
                 "Error: Program File is not an executable"),
                (missing, XQscript.InvalidArgError, "Unable to open file " + missing),
                # The board's bus error, with the address that met it.
                (unmapped, XQscript.LoadProgramFileError,
                 "Error: Failed to send data to target at\naddress 0x%016x (memory type 0) in "
                 "section " % core_address(NO_MEMORY)),
            ]
            for path, kind, start in cases:
                with self.subTest(path=os.path.basename(path)):
                    with self.assertRaises(kind) as caught:
                        xq.LoadProgramFileEx(path, True, FULL_LOAD, LoadProgress())
                    self.assertIs(type(caught.exception), kind)
                    self.assertTrue(message_of(caught.exception).startswith(start),
                                    str(caught.exception))
                    self.assertEqual(xq.GetProgramFileName(), "")

            # Stores the board drops: the load completes, the verify names the first address
            # that did not take its data, and the script hears it as a warning of the load.
            data_address = alloc_sections(elf)[".data"][0]
            self.fill(tiny, board, data_address, 16)
            board.drop_stores(data_address & 0x1FFFFFFF, 16)
            with self.assertRaises(XQscript.LoadProgramFileNonFatalError) as caught:
                xq.LoadProgramFileEx(elf, True, FULL_LOAD, LoadProgress())
            self.assertIn("0x%016x" % core_address(data_address), str(caught.exception))
            board.keep_stores()
            # Without the verify nothing tells, and the same load goes through.
            xq.LoadProgramFileEx(elf, True, FULL_LOAD & ~VERIFY, LoadProgress())
            self.assertEqual(xq.GetProgramFileName(), os.path.abspath(elf))
        self.each_board(check)

# A board description of the board's RAM, cacheable, and its boot page, read-only, both 16 bits
# wide.
CACHEABLE_RAM = cacheable_ram_description("sw")


class XQProgramLoadMemoryMapTest(BoardLoads, unittest.TestCase):
    """Boards of its own, whose probes never have all memory enabled (which holds for the rest
    of the process): the board's memory map comes from a board description."""

    def test_memory_views_of_the_loaded_thread(self):
        """Under a board description whose RAM is cacheable: the valid ranges are the
        description's, XQ keeps nothing it read from one script call to the next, so a change
        the direct client makes behind its back shows in XQ's next call, and a verified load
        into that RAM reads the target, not what the caches kept of the writes."""
        description = os.path.join(self.folder, "board_core.xml")
        with open(description, "w") as out:
            out.write(CACHEABLE_RAM)

        def check(board, tiny, elf):
            xq = self.xq
            try:
                self.assertEqual(xq.GetValidRanges(0), [[RAM_START, RAM_END, "rw"],
                                                        [BOOT_START, BOOT_END, "r"]])
                self.assertEqual([entry[1] for entry in xq.GetMemoryDetails()], ["Ram"])
                xq.LoadProgramFileEx(elf, True, FULL_LOAD, LoadProgress())
                word = core_address(alloc_sections(elf)[".data"][0])
                first = xq.ReadLong(word)
                self.assertEqual(first, tiny.ReadMemory(word, 4))
                tiny.WriteMemory(word, first ^ 0x5A5A5A5A, 4)
                self.assertEqual(xq.ReadLong(word), first ^ 0x5A5A5A5A, "kept past its call")
                xq.ResetInternalMemoryCaches()
                self.assertEqual(xq.ReadLong(word), first ^ 0x5A5A5A5A)
                # A dropped store is caught by the verify although the caches hold the write.
                board.drop_stores(word & 0x1FFFFFFF, 4)
                with self.assertRaises(XQscript.LoadProgramFileNonFatalError):
                    xq.LoadProgramFileEx(elf, True, FULL_LOAD, LoadProgress())
            finally:
                xq.SetZIZSettings(board.identifier, False, [])
        self.each_board(check, lambda board: self.xq.SetZIZSettings(board.identifier, True,
                                                                    [description]))



SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                       os.pardir, "testing", "mips_board")


def section_bytes(elf, name, folder):
    """objcopy's image of one section."""
    out = os.path.join(folder, "section.bin")
    run(OBJCOPY, "-O", "binary", "-j", name, elf, out)
    return file_bytes(out)


if __name__ == "__main__":
    unittest.main()
