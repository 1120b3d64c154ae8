"""Binary, HEX and S-record files and program files on XQ-sim serving the simulated board, whose
MIPS32 core the product's MIPS thread class serves: binary round trips compared with cmp, loads
from an offset, ranges that pass the end of the address space (64-bit on the board's core, 32-bit
on the demonstration probe's MIPS core), the refusals of files that are no program; Intel HEX and
S-record images of the demo program (written by srec_cat and objcopy) loaded and read back, with
the S-record start address in the PC, and damaged ones refused without a byte written."""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import (SimulatedBoard, address_text, core_address, demo_elf, elf_symbols,
                            program64_elf)

# RAM the demo program leaves alone: it lives from 0x80001000 on in a few kilobytes.
FREE_RAM = 0x80200000
# Where the text object file tests put their copy of the demo program.
COPY = FREE_RAM + 0x100000
# The demonstration probe whose MIPS core the product's 32-bit MIPS thread class serves.
DEMO_MIPS = "demo mips"
# How a load of a file that is no program fails: the object-file reader's reason.
NOT_A_PROGRAM = "not an ELF"
# An upper bound on how long a running program takes to change its counter, never a pause.
LIMIT = 30
# What a program's counter is set to before it runs from its start, which clears it.
HIGH_COUNT = 0xC0DE0000


class Progress:
    """A progress object: keeps what the transfer reports."""

    def __init__(self):
        self.percentages = []
        self.messages = []

    def should_continue(self):
        return True

    def set_percentage(self, percentage):
        self.percentages.append(percentage)

    def add_message(self, message):
        self.messages.append(message)

    def enable_progress(self, enable):
        pass


class BoardSession(unittest.TestCase):
    """XQ on XQ-sim serving the board the class's BOARD options describe, and a scratch folder."""
    BOARD = {}

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian="big", **cls.BOARD).start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        # XQ-sim's probe is hardware: its default memory map holds the boot vector page only.
        self.xq.EnableAllMemory(self.board.identifier)
        self.target = self.xq.AddTarget(self.board.identifier)[0]
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        self.xq.ForceAssertionFailure(False)
        self.xq.Disconnect()
        shutil.rmtree(self.folder)

    def assert_it_runs_from_its_start(self, counter):
        """Runs the stopped program, which must clear the count (set to HIGH_COUNT before) and
        count on, and stops it."""
        self.assertTrue(self.xq.Run())
        counts = [self.count_after_a_while(counter) for _ in range(2)]
        self.assertTrue(self.xq.Stop())
        self.assertLess(counts[0], counts[1])
        self.assertLess(counts[1], HIGH_COUNT)

    def count_after_a_while(self, counter):
        """The demo's counter once it has moved on from what it was (bounded wait)."""
        first = self.xq.ReadLong(counter)
        end = time.monotonic() + LIMIT
        while time.monotonic() < end:
            now = self.xq.ReadLong(counter)
            if now != first:
                return now
            time.sleep(0.01)
        return first


class XQBoardLoadingTest(BoardSession):
    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as out:
            out.write(data)
        return self.path(name)

    def same(self, first, second, skip=0):
        return subprocess.run(["cmp", "-i", "%d:0" % skip, first, second],
                              env=program_environment()).returncode == 0

    def test_binary_round_trip(self):
        # A length that is no whole number of words.
        data = bytes((i * 7 + 3) & 0xFF for i in range(0x1234))
        source = self.write("image.bin", data)
        self.xq.LoadBinaryFile(source, FREE_RAM)
        saved = self.path("saved.bin")
        self.xq.SaveBinaryFile(saved, FREE_RAM, len(data))
        self.assertTrue(self.same(source, saved))
        # A length larger than the file loads the whole file.
        other = self.write("other.bin", bytes(reversed(data)))
        self.xq.LoadBinaryFileEx(other, FREE_RAM, 0, 0x100000)
        self.xq.SaveBinaryFile(saved, FREE_RAM, len(data), None, 0)
        self.assertTrue(self.same(other, saved))

    def test_images_made_by_objcopy(self):
        elf = demo_elf("big")
        # The running program's code as objcopy extracts it is what the save reads back.
        text = self.path("text.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", elf, text],
                       check=True, env=program_environment())
        saved = self.path("saved_text.bin")
        self.xq.SaveBinaryFile(saved, 0x80001000, os.path.getsize(text))
        self.assertTrue(self.same(text, saved))
        # The whole image, loaded elsewhere and saved again.
        image = self.path("image.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", elf, image], check=True,
                       env=program_environment())
        self.xq.LoadBinaryFile(image, FREE_RAM + 0x100000)
        self.xq.SaveBinaryFile(saved, FREE_RAM + 0x100000, os.path.getsize(image))
        self.assertTrue(self.same(image, saved))

    def test_load_from_an_offset_takes_the_rest_of_the_file(self):
        data = bytes(range(256)) * 8
        source = self.write("image.bin", data)
        self.xq.LoadBinaryFile(self.write("zeros.bin", bytes(len(data))), FREE_RAM)
        self.xq.LoadBinaryFileEx(source, FREE_RAM, 0x300)
        saved = self.path("tail.bin")
        self.xq.SaveBinaryFile(saved, FREE_RAM, len(data) - 0x300)
        self.assertTrue(self.same(source, saved, skip=0x300))
        # Nothing after the rest: the bytes that follow were not touched.
        after = self.path("after.bin")
        self.xq.SaveBinaryFile(after, FREE_RAM + len(data) - 0x300, 0x300)
        with open(after, "rb") as saved_after:
            self.assertEqual(saved_after.read(), bytes(0x300))

    def test_progress_objects_hear_the_transfer(self):
        source = self.write("image.bin", bytes(0x4000))
        for transfer in (
                lambda progress: self.xq.LoadBinaryFileEx(source, FREE_RAM, 0, 0x4000, progress),
                lambda progress: self.xq.SaveBinaryFile(self.path("saved.bin"), FREE_RAM, 0x4000,
                                                        progress)):
            progress = Progress()
            transfer(progress)
            self.assertEqual(progress.percentages[-1], 100.0)
            self.assertIn("Transfer complete", progress.messages)
        # A bool names no progress object.
        self.xq.LoadBinaryFile(source, FREE_RAM, True)

    def test_zero_length_and_backslashes(self):
        os.mkdir(self.path("sub"))
        self.xq.SaveBinaryFile(self.folder + "\\sub\\empty.bin", FREE_RAM, 0)
        self.assertEqual(os.path.getsize(self.path("sub/empty.bin")), 0)
        self.xq.LoadBinaryFileEx(self.path("sub/empty.bin"), FREE_RAM, 0, 0)

    def test_ranges_past_the_end_of_the_address_space_are_refused(self):
        source = self.write("image.bin", bytes(0x200))
        kept = self.write("kept.bin", b"old contents")
        # The board's MIPS32 core has 64-bit addresses under its thread class: a range may not
        # wrap past the top of that space. The demonstration probe's core has 32-bit addresses.
        board, demo = self.target, self.xq.AddTarget(DEMO_MIPS)[0]
        cases = [
            (board, lambda: self.xq.LoadBinaryFile(source, 0xFFFFFFFFFFFFFF00),
             "Address 0xffffffffffffff00 with length 0x200 passes the end of the 64-bit address"
             " space"),
            (board, lambda: self.xq.SaveBinaryFile(kept, 0xFFFFFFFFFFFFFFF0, 0x20),
             "Address 0xfffffffffffffff0 with length 0x20 passes the end of the 64-bit address"
             " space"),
            (demo, lambda: self.xq.LoadBinaryFile(source, 0xFFFFFF00),
             "Address 0xffffff00 with length 0x200 passes the end of the 32-bit address space"),
            (demo, lambda: self.xq.SaveBinaryFile(kept, 0xFFFFFFF0, 0x20),
             "Address 0xfffffff0 with length 0x20 passes the end of the 32-bit address space"),
        ]
        try:
            for target, call, message in cases:
                with self.subTest(message=message):
                    self.xq.SelectTarget(target)
                    with self.assertRaises(XQscript.InvalidArgError) as caught:
                        call()
                    self.assertTrue(str(caught.exception).startswith(message + " in parameter"))
            with open(kept, "rb") as still:
                self.assertEqual(still.read(), b"old contents")
            self.assertEqual(sorted(os.listdir(self.folder)), ["image.bin", "kept.bin"])
            # The last byte of each space is within it.
            for target, last in ((demo, 0xFFFFFFFF), (board, 0xFFFFFFFFFFFFFFFF)):
                self.xq.SelectTarget(target)
                self.xq.SaveBinaryFile(self.path("none.bin"), last, 0)
                self.assertEqual(os.path.getsize(self.path("none.bin")), 0)
                os.remove(self.path("none.bin"))
        finally:
            self.xq.RemoveTarget(DEMO_MIPS)

    def test_missing_input_files(self):
        # A folder is no file either.
        with self.assertRaises(XQscript.InvalidArgError):
            self.xq.LoadBinaryFile(self.folder, FREE_RAM)
        missing = self.folder + "\\missing.bin"
        expected = ("Unable to open file " + self.folder + "/missing.bin"
                    " in parameter 'Filename'")
        for call in (lambda: self.xq.LoadBinaryFile(missing, FREE_RAM),
                     lambda: self.xq.LoadBinaryFileEx(missing, FREE_RAM, 0),
                     lambda: self.xq.LoadHex(missing),
                     lambda: self.xq.LoadSREC(missing),
                     lambda: self.xq.LoadProgramFile(missing),
                     lambda: self.xq.LoadProgramFileEx(missing, True, 0),
                     lambda: self.xq.LoadProgramFileSymbolsAtAddress(missing, 0),
                     lambda: self.xq.UnloadProgramFileSymbols(missing)):
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                call()
            self.assertEqual(str(caught.exception), expected)

    def not_a_program(self):
        """A file no object-file reader takes for a program."""
        return self.write("raw.bin", bytes(range(64)))

    def test_program_files_that_do_not_load(self):
        xq, elf, raw = self.xq, demo_elf("big"), self.not_a_program()
        for call in (lambda: xq.LoadProgramFile(raw),
                     lambda: xq.LoadProgramFile(raw, False, "arguments"),
                     lambda: xq.LoadProgramFileEx(raw, True, 0x402)):
            with self.assertRaises(XQscript.LoadProgramFileError) as caught:
                call()
            self.assertEqual(str(caught.exception), NOT_A_PROGRAM)
        # Nor do the symbols of a file that is no program file join the program's at an address:
        # the refusal names the file and gives the object-file set's reason.
        with self.assertRaises(XQscript.LoadProgramFileError) as caught:
            xq.LoadProgramFileSymbolsAtAddress(raw, 0x80001000)
        self.assertTrue(str(caught.exception).startswith('Failed to load "%s"' % raw),
                        str(caught.exception))
        self.assertGreater(len(str(caught.exception)), len('Failed to load "%s"' % raw))
        # A start-up option the thread offers passes on to the load, which fails for the file;
        # one it does not offer is refused first.
        offered = [option[1] for option in xq.GetStartupOptions() if option[1] != 0]
        self.assertNotEqual(offered, [])
        for option in offered:
            with self.subTest(option=option):
                with self.assertRaises(XQscript.LoadProgramFileError) as caught:
                    xq.LoadProgramFileEx(raw, True, option)
                self.assertEqual(str(caught.exception), NOT_A_PROGRAM)
        unknown = next(option for option in range(0x1000000, 0x10000000, 0x1000000)
                       if option not in offered)
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            xq.LoadProgramFileEx(elf, True, unknown)
        self.assertEqual(str(caught.exception), "Unsupported start-up option 0x%08x"
                         " in parameter 'LoadProgramFileEx'" % unknown)
        # Nothing was loaded.
        self.assertEqual(xq.GetProgramFileName(), "")
        self.assertFalse(xq.IsSameProgramFile(elf))
        self.assertIsNone(xq.GetProgramFile())
        xq.UnloadProgramFileSymbols(elf)
        xq.UnloadProgramFileInfo()
        # The file itself reads: a big-endian MIPS32 release 2 program of the o32 ABI, entered
        # at its _start.
        start = elf_symbols(elf)["_start"][0]
        self.assertEqual(tuple(xq.ProgramFileInfo(elf)), (5, 8, 1, start, 1, 2))

    def test_a_load_that_stops_first_leaves_the_target_stopped_when_it_fails(self):
        xq, raw = self.xq, self.not_a_program()
        if not xq.IsRunning():
            self.assertTrue(xq.Run())
        try:
            # Without the stop option a failed load leaves a running target running.
            with self.assertRaises(XQscript.LoadProgramFileError):
                xq.LoadProgramFileEx(raw, True, 0x100)
            self.assertTrue(xq.IsRunning())
            # Stopped before the load; the run after a load needs one that succeeded.
            for options in (0x1, 0x101):
                with self.subTest(options=options):
                    if not xq.IsRunning():
                        self.assertTrue(xq.Run())
                    with self.assertRaises(XQscript.LoadProgramFileError) as caught:
                        xq.LoadProgramFileEx(raw, True, options)
                    self.assertEqual(str(caught.exception), NOT_A_PROGRAM)
                    self.assertFalse(xq.IsRunning())
            # A stopped target is not stopped again: the load goes on to its own failure.
            with self.assertRaises(XQscript.LoadProgramFileError):
                xq.LoadProgramFileEx(raw, True, 0x1)
            self.assertFalse(xq.IsRunning())
        finally:
            if not xq.IsRunning():
                xq.Run()

    def demo_copy(self):
        """The demo program moved to COPY: its loadable bytes as objcopy extracts them, an Intel
        HEX file of them by srec_cat (linear address records, no start address), objcopy's
        S-records of the moved program (S0, S3, S7) and the start address they name."""
        elf = demo_elf("big")
        headers = subprocess.run(["mips-linux-gnu-readelf", "-lW", elf], check=True,
                                 capture_output=True, text=True, env=program_environment()).stdout
        base = min(int(line.split()[3], 16) for line in headers.splitlines()
                   if line.split()[:1] == ["LOAD"] and int(line.split()[4], 16) > 0)
        shift = "--change-addresses=0x%x" % (COPY - base)
        image = self.path("demo.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", elf, image], check=True,
                       env=program_environment())
        hex_file, srec_file = self.path("demo.hex"), self.path("demo.srec")
        subprocess.run(["srec_cat", image, "-binary", "-offset", "0x%x" % COPY, "-o", hex_file,
                        "-intel"], check=True, env=program_environment())
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "srec", shift, elf, srec_file],
                       check=True, env=program_environment())
        with open(srec_file) as records:
            starts = [line for line in records.read().split() if line.startswith("S7")]
        self.assertEqual(len(starts), 1)
        with open(image, "rb") as data:
            return data.read(), hex_file, srec_file, int(starts[0][4:12], 16)

    def copy_area(self, size):
        """The bytes at COPY, read back through a binary file."""
        saved = self.path("area.bin")
        self.xq.SaveBinaryFile(saved, COPY, size)
        with open(saved, "rb") as area:
            return area.read()

    def damaged(self, name, text, how):
        """The file with its middle record changed: a checksum digit or the text cut inside it."""
        lines = text.split("\n")
        middle = len(lines) // 2
        if how == "checksum":
            last = lines[middle][-1]
            lines[middle] = lines[middle][:-1] + ("0" if last != "0" else "1")
            changed = "\n".join(lines)
        else:
            changed = "\n".join(lines[:middle] + [lines[middle][:9]])
        return self.write(name, changed.encode())

    def test_text_object_files_load_the_demo_program(self):
        xq = self.xq
        image, hex_file, srec_file, start = self.demo_copy()
        zeros = self.write("zeros.bin", bytes(len(image)))
        was_running = xq.IsRunning()
        if was_running:
            self.assertTrue(xq.Stop())
        pc = xq.ReadRegister("pc")
        try:
            # The HEX file names no start address: the PC stays.
            for load, path, entry in ((xq.LoadHex, hex_file, None),
                                      (xq.LoadSREC, srec_file, start)):
                with self.subTest(path=path):
                    xq.WriteRegister("pc", pc)
                    xq.LoadBinaryFile(zeros, COPY)
                    load(path)
                    self.assertEqual(self.copy_area(len(image)), image)
                    self.assertEqual(xq.ReadRegister("pc"), pc if entry is None else entry)
            self.assertEqual(start, COPY)
            # A damaged file loads nothing: not even the records before the damage.
            cases = []
            for load, path, message in ((xq.LoadHex, hex_file, "Failed to load hex file "),
                                        (xq.LoadSREC, srec_file, "Failed to load srec file ")):
                with open(path) as source:
                    text = source.read()
                for how in ("checksum", "cut short"):
                    cases.append((load, self.damaged(how.replace(" ", "_") + os.path.basename(path),
                                                     text, how), message))
            for load, path, message in cases:
                with self.subTest(path=path):
                    xq.WriteRegister("pc", pc)
                    xq.LoadBinaryFile(zeros, COPY)
                    with self.assertRaises(XQscript.Error) as caught:
                        load(path)
                    self.assertIs(type(caught.exception), XQscript.Error)
                    self.assertEqual(str(caught.exception), message + path)
                    self.assertEqual(self.copy_area(len(image)), bytes(len(image)))
                    self.assertEqual(xq.ReadRegister("pc"), pc)
        finally:
            xq.WriteRegister("pc", pc)
            if was_running:
                xq.Run()

    def demo_in_place(self):
        """The demo program where it is linked: its loadable bytes as objcopy extracts them, and
        srec_cat's Intel HEX file of them (linear address records, no start address) and
        S-records (S0, S3, S7 naming _start), with the image's address and _start."""
        elf = demo_elf("big")
        symbols = elf_symbols(elf)
        base, start = symbols["_start"][0], symbols["_start"][0]
        image = self.path("demo.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", elf, image], check=True,
                       env=program_environment())
        hex_file, srec_file = self.path("demo.hex"), self.path("demo.srec")
        placed = ["srec_cat", image, "-binary", "-offset", "0x%x" % base]
        subprocess.run(placed + ["-o", hex_file, "-intel", "-address-length=4"], check=True,
                       env=program_environment())
        subprocess.run(placed + ["-execution-start-address=0x%x" % start, "-o", srec_file,
                                 "-motorola", "-address-length=4"], check=True,
                       env=program_environment())
        with open(image, "rb") as data:
            return data.read(), hex_file, srec_file, base, symbols

    def test_text_object_files_put_the_demo_program_in_place_and_it_runs(self):
        """Each file over wiped memory where the demo is linked: the words read back equal the
        image, the S-records' start (or, for the HEX file, which names none, the PC the script
        sets) is _start, and the program runs from it: it clears its counter, which then grows."""
        xq = self.xq
        image, hex_file, srec_file, base, symbols = self.demo_in_place()
        self.assertEqual(len(image) % 4, 0)
        words = list(struct.unpack(">%dI" % (len(image) // 4), image))
        zeros = self.write("zeros.bin", bytes(len(image)))
        counter, start = symbols["demo_counter"][0], symbols["_start"][0]
        # The counter lies in .bss, which the program's start clears.
        self.assertTrue(symbols["_bss_start"][0] <= counter < symbols["_bss_end"][0])
        try:
            for load, path, sets_pc in ((xq.LoadHex, hex_file, False),
                                        (xq.LoadSREC, srec_file, True)):
                with self.subTest(path=path):
                    if xq.IsRunning():
                        self.assertTrue(xq.Stop())
                    xq.LoadBinaryFile(zeros, base)
                    xq.WriteRegister("pc", core_address(base + len(image)))
                    load(path)
                    self.assertEqual(list(xq.ReadMemoryBlock(base, len(words))), words)
                    xq.WriteLong(counter, HIGH_COUNT)
                    if not sets_pc:
                        self.assertEqual(xq.ReadRegister("pc"), base + len(image))
                        xq.WriteRegister("pc", core_address(start))
                    self.assertEqual(xq.ReadRegister("pc"), start)
                    self.assert_it_runs_from_its_start(counter)
        finally:
            if not xq.IsRunning():
                xq.Run()

    def test_handle_and_reset_asserts_without_a_pending_assertion(self):
        self.xq.HandleAssert(1)
        self.xq.ResetAsserts()


class XQBoard64TextLoadTest(BoardSession):
    """The board's MIPS64 core running its demo program: the records' 32-bit addresses and start
    address name ckseg0 (sign-extended), so srec_cat's S-records of the demo's image, made from
    its 32-bit form, load where the program is linked and it runs from the S7 start."""
    BOARD = {"core": "mips64", "program": "demo"}

    def test_s_records_of_the_demo_load_into_ckseg0_and_run(self):
        xq, elf = self.xq, program64_elf("demo", "big")
        symbols = elf_symbols(elf)
        start, counter = symbols["__start"][0], symbols["demo_counter"][0]
        image = os.path.join(self.folder, "demo.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", elf, image], check=True,
                       env=program_environment())
        with open(image, "rb") as data:
            loaded = data.read()
        base = start & ~0xFFF
        srec = os.path.join(self.folder, "demo.srec")
        subprocess.run(["srec_cat", image, "-binary", "-offset", "0x%x" % base,
                        "-execution-start-address=0x%x" % start, "-o", srec, "-motorola",
                        "-address-length=4"], check=True, env=program_environment())
        zeros = os.path.join(self.folder, "zeros.bin")
        with open(zeros, "wb") as out:
            out.write(bytes(len(loaded)))
        if xq.IsRunning():
            self.assertTrue(xq.Stop())
        try:
            xq.LoadBinaryFile(zeros, core_address(base))
            xq.LoadSREC(srec)
            words = list(struct.unpack(">%dI" % (len(loaded) // 4), loaded[:len(loaded) // 4 * 4]))
            self.assertEqual(list(xq.ReadMemoryBlock(core_address(base), len(words))), words)
            self.assertEqual(xq.ReadRegister("pc"), core_address(start))
            # The demo's counter is a big-endian doubleword: its low word follows the high one.
            low = core_address(counter) + 4
            xq.WriteLong(low, HIGH_COUNT)
            self.assert_it_runs_from_its_start(low)
        finally:
            if not xq.IsRunning():
                xq.Run()


if __name__ == "__main__":
    unittest.main()
