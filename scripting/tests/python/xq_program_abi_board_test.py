"""What a program load tells the board's MIPS threads, on XQ-sim serving the simulated board in
both byte orders: the 32-bit core (a core without multithreading, served by the 64-bit thread
class) with o32 programs, the MIPS64r6 core with o32, n32 and n64 programs (testing/mips_board's
ABI programs). After the load the thread's ABI and its register names are those of the program,
each name checked against gdb-multiarch's `info registers` for the same code on qemu-user; the
program's __memory_base and __memory_size open its stack area in the memory map; a program of
another instruction set is announced to the script (event 25 in the thread status); the UHI boot
option prepares a0 and Status.BEV; and an unload returns the thread to its configured ABI."""
import os
import re
import socket
import subprocess
import unittest

import XQscript
from xq_sim_fixture import (EachBoard, SimulatedBoard, build_directory, demo_elf, halted_core, message_of,
                            program_environment)

SYMBOLS_ONLY = 0x2
DOWNLOAD_AND_SYMBOLS = 0x3
UHI_BOOT = 0x1000000
# Status.BEV.
BEV = 0x400000
# The event a MIPS thread posts when the program's instruction sets change.
PROGRAM_CHANGED = 25
# The thread status record's list of the events collected for the thread.
EVENTS = 10

# The registers whose names differ between the ABIs: r8 to r15, and r30.
NAMED = tuple(range(8, 16)) + (30,)
O32_NAMES = ("t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "s8")
N64_NAMES = ("a4", "a5", "a6", "a7", "t0", "t1", "t2", "t3", "s8")
# Names the other ABIs give r8 to r15 (and the nanoMIPS name of r30) that must be refused.
O32_REFUSED = ("a4", "a5", "a6", "a7", "fp")
N64_REFUSED = ("t4", "t5", "t6", "t7", "fp")

# The configured ABI of both cores' thread class, and the ABIs its family offers.
CONFIGURED = "n64"
FAMILY_ABIS = ["n64", "p64", "numeric64"]

# (core, program, ABI after the load, names of NAMED, names refused). Both cores are served by
# the 64-bit thread class: an o32 program gives it o64, whose names are o32's; n32 and n64
# programs give it n64.
TABLE = (
    ("mips32", "o32", "o64", O32_NAMES, O32_REFUSED),
    ("mips32", "micromips", "o64", O32_NAMES, O32_REFUSED),
    ("mips64", "o32r6", "o64", O32_NAMES, O32_REFUSED),
    ("mips64", "n32", "n64", N64_NAMES, N64_REFUSED),
    ("mips64", "n64", "n64", N64_NAMES, N64_REFUSED),
)
ORDERS = (("big", "be"), ("little", "le"))
EMULATORS = {"o32": "qemu-mips", "micromips": "qemu-mips", "o32r6": "qemu-mips",
             "n32": "qemu-mipsn32", "n64": "qemu-mips64"}
# The stack area the ABI programs announce (sign-extended: the threads' addresses are 64-bit).
STACK_BASE = 0xFFFFFFFF80010000
STACK_SIZE = 0x4000
# The boot exception vector page, all a hardware probe's map has before a program says more.
BOOT_PAGE = [0xFFFFFFFFBFC00000, 0xFFFFFFFFBFC00FFF, "r"]


def abi_program(abi, suffix, linux=False):
    return os.path.join(build_directory(), "testing", "mips_board", "abi_programs",
                        "abi_%s_%s%s" % (abi, suffix, "_linux" if linux else ".elf"))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def gdb_register_names(abi, suffix):
    """gdb-multiarch's names of the general registers ({number: name}) for the ABI program,
    stopped at its entry on qemu-user."""
    program = abi_program(abi, suffix, linux=True)
    emulator = EMULATORS[abi] + ("el" if suffix == "le" else "")
    port = free_port()
    qemu = subprocess.Popen([emulator, "-g", str(port), program], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        listing = subprocess.run(
            ["gdb-multiarch", "-nx", "-batch", "-ex", "target remote 127.0.0.1:%d" % port,
             "-ex", "info registers", program], check=True, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, timeout=60, env=program_environment()).stdout
    finally:
        qemu.kill()
        qemu.wait()
    names = {}
    lines = listing.splitlines()
    for header, values in zip(lines, lines[1:]):
        row = re.match(r"\s*R(\d+)\s", values)
        if row:
            for offset, name in enumerate(header.split()):
                names[int(row.group(1)) + offset] = name
    if len(names) != 32:
        raise AssertionError("gdb named %d general registers:\n%s" % (len(names), listing))
    return names


def loaded_thread_view(xq):
    """What the script sees of the current thread's ABI."""
    return xq.GetABI(), xq.GetABIs()


def refused_names(xq, names):
    """The names of the list that ReadRegisters refuses, as its message lists them."""
    try:
        xq.ReadRegisters(list(names))
    except XQscript.InvalidArgError as error:
        return message_of(error)
    return ""


def program_events(xq):
    return [event for event in xq.GetThreadStatus()[EVENTS] if event[0] == PROGRAM_CHANGED]


class XQProgramAbiBoardTest(EachBoard, unittest.TestCase):
    board_variants = tuple({"core": core, "endian": endian}
                           for core in ("mips32", "mips64") for endian, _ in ORDERS)

    def board(self, core, endian):
        return next(board for board in self.boards
                    if board.core == core and board.endian == endian)

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_the_loaded_programs_abi_names_the_registers_as_gdb_does(self):
        for core, abi, loaded, names, refused in TABLE:
            for endian, suffix in ORDERS:
                with self.subTest(core=core, program=abi, endian=endian):
                    gdb = gdb_register_names(abi, suffix)
                    self.assertEqual(tuple(gdb[number] for number in NAMED), names)
                    board = self.board(core, endian)
                    halted_core(self.xq, board.identifier)
                    self.assertEqual(loaded_thread_view(self.xq), (CONFIGURED, FAMILY_ABIS))
                    self.xq.LoadProgramFileEx(abi_program(abi, suffix), False,
                                              DOWNLOAD_AND_SYMBOLS)
                    self.assertEqual(loaded_thread_view(self.xq), (loaded, FAMILY_ABIS))
                    # Each name reads the register that gdb gives it, as its number does.
                    self.xq.WriteRegister("r8", 0x1234)
                    self.xq.WriteRegister("r30", 0x5678)
                    self.assertEqual(self.xq.ReadRegisters([gdb[n] for n in NAMED]),
                                     self.xq.ReadRegisters(["r%d" % n for n in NAMED]))
                    self.assertEqual(self.xq.ReadRegister(gdb[8]), 0x1234)
                    self.assertEqual(self.xq.ReadRegister(gdb[30]), 0x5678)
                    self.assertEqual(refused_names(self.xq, refused),
                                     "Invalid register names : " + ", ".join(refused))
                    self.xq.Disconnect()

    def test_an_unload_returns_the_configured_abi(self):
        board = self.board("mips32", "big")
        halted_core(self.xq, board.identifier)
        self.xq.LoadProgramFileEx(abi_program("o32", "be"), False, SYMBOLS_ONLY)
        self.assertEqual(self.xq.GetABI(), "o64")
        # A file that is no program leaves none behind, and with it no ABI of its own.
        with self.assertRaises(XQscript.LoadProgramFileError):
            self.xq.LoadProgramFileEx(os.path.abspath(__file__), False, SYMBOLS_ONLY)
        self.assertEqual(self.xq.GetABI(), CONFIGURED)
        self.assertEqual(refused_names(self.xq, ("t4",)), "Invalid register names : t4")

    def test_the_programs_memory_symbols_open_its_stack_area(self):
        for core, abi, plain in (("mips32", "o32", "demo"), ("mips64", "n64", "dbu_counter")):
            for endian, suffix in ORDERS:
                with self.subTest(core=core, program=abi, endian=endian):
                    # A board of its own, whose probe never had all memory opened: only the
                    # boot page is open on the hardware probe, and what a program adds shows.
                    with SimulatedBoard(endian=endian, core=core, program=plain) as board:
                        xq = XQscript.CreateXQ()
                        xq.AddTarget(board.identifier)
                        self.assertEqual(xq.GetValidRanges(0), [BOOT_PAGE])
                        # A program without the symbols adds nothing.
                        xq.LoadProgramFileEx(board.elf, False, SYMBOLS_ONLY)
                        self.assertEqual(xq.GetValidRanges(0), [BOOT_PAGE])
                        xq.LoadProgramFileEx(abi_program(abi, suffix), False, SYMBOLS_ONLY)
                        self.assertEqual(xq.GetValidRanges(0),
                                         [[STACK_BASE, STACK_BASE + STACK_SIZE - 1, "rw"],
                                          BOOT_PAGE])
                        xq.Disconnect()

    def test_a_program_of_another_instruction_set_is_announced(self):
        board = self.board("mips32", "little")
        halted_core(self.xq, board.identifier)
        mips32 = abi_program("o32", "le")
        micromips = abi_program("micromips", "le")
        not_a_program = os.path.abspath(__file__)
        program_events(self.xq)
        # (file loaded, events it posts): a load announces the program when its instruction sets
        # differ from those of the program before it; the reload that drops the old program on
        # the way is no change of its own. A file that is no program leaves none: the program
        # that goes is announced once.
        steps = ((mips32, 0), (mips32, 0), (micromips, 1), (micromips, 0), (mips32, 1),
                 (micromips, 1), (not_a_program, 1), (not_a_program, 0), (mips32, 0))
        for step, (path, events) in enumerate(steps):
            with self.subTest(step=step, file=os.path.basename(path)):
                if path == not_a_program:
                    with self.assertRaises(XQscript.LoadProgramFileError):
                        self.xq.LoadProgramFileEx(path, False, SYMBOLS_ONLY)
                else:
                    self.xq.LoadProgramFileEx(path, False, SYMBOLS_ONLY)
                self.assertEqual(len(program_events(self.xq)), events)
        # The events are collected once.
        self.assertEqual(program_events(self.xq), [])

    def test_the_uhi_boot_option_prepares_the_core(self):
        # a0 all ones, in the 32-bit core's width.
        all_ones = 0xFFFFFFFF
        for endian, suffix in ORDERS:
            with self.subTest(endian=endian):
                halted_core(self.xq, self.board("mips32", endian).identifier)
                self.xq.WriteRegister("a0", 0)
                status = self.xq.ReadRegister("Status") & ~BEV
                self.xq.WriteRegister("Status", status)
                self.xq.LoadProgramFileEx(abi_program("o32", suffix), False,
                                          DOWNLOAD_AND_SYMBOLS | UHI_BOOT)
                self.assertEqual(self.xq.ReadRegister("a0"), all_ones)
                self.assertEqual(self.xq.ReadRegister("Status"), status | BEV)
                # Without the option the load leaves both alone.
                self.xq.WriteRegister("a0", 0)
                self.xq.WriteRegister("Status", status)
                self.xq.LoadProgramFileEx(abi_program("o32", suffix), False,
                                          DOWNLOAD_AND_SYMBOLS)
                self.assertEqual(self.xq.ReadRegister("a0"), 0)
                self.assertEqual(self.xq.ReadRegister("Status"), status)
                self.xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
