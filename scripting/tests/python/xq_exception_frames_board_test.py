"""Call stacks through exception handlers on the simulated board through XQ from python3: the
exception-frame fixture (testing/exception_fixtures) records, before each handler runs, the
registers of the code it interrupts where that handler's caller is looked for, and the pc it
interrupted at; stopped in each handler's callee (reached), the frame after the handler is that
code at that pc (read back from the program's memory), in the function nm places it in:
- an exception record handed to "_xcpt_deliver" as xcp: the frame's pc is the record's epc and
  its registers the record's regs, its stack pointer the one the program recorded;
- "_sleep": at its own entry (frame 0) it is an ordinary frame whose caller is at its call;
  interrupted (with a callee) its caller is at the core's EPC, which the program set;
- the kernel's chain of saved contexts ("_chain_chn", KRN_CTX_T): two successive
  "_chain_exception" frames take successive links, each pc element 2 of its link less 4 (the
  contexts' own pc member is 0), each stack pointer its context's;
- one chained context ("_chain_ctx"): the frame's pc is element 1 less 4, its k1 the context's
  value plus one, and the second "_chain_exception" frame ends the stack;
- "__exception_handle_quiet" returns where no call precedes: its caller is still unwound;
- a function at EBase (moved there, with Status BEV cleared, by the program): an exception
  frame whatever its name, its caller at the EPC the program set; once a second client moves
  EBase elsewhere between two script calls, an ordinary frame whose caller is at its call, and
  the exception frame again when EBase is put back;
- a handler whose prologue copies EPC through k1 into its frame: stopped before the copy is
  read, its caller is at the core's EPC; between the read and the store, at k1's value; in its
  callee, once the program has moved the core's EPC elsewhere, at the frame's copy; its caller's
  k1 is the one it saved and its sp the one the program recorded.
Both byte orders, each build on a board of its own.
"""
import os
import re
import struct
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import build_directory, core_address, elf_symbols, halts, on_halted_board

PROGRAMS = os.path.join(build_directory(), "testing", "exception_fixtures", "programs")
SOFTWARE = 0
DOWNLOAD_AND_SYMBOLS = 0x3
# A call and its delay slot.
CALL_BYTES = 8
# o32 names of registers 1 to 31.
NAMES = ["at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
         "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8",
         "ra"]
# The words of a KRN_CTX_T: 32 registers and the pc.
CONTEXT_WORDS = 33


def fixture(order, kind):
    return os.path.join(PROGRAMS, "exception_frames_%s_%s.elf" % (order, kind))


def disassembly(elf, function):
    """The function's instructions as the MIPS objdump lists them: (address, text) pairs."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "--disassemble=" + function, elf],
                             check=True, stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    lines = re.findall(r"^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+(.*)$", listing, re.MULTILINE)
    return [(int(address, 16), text.split("#")[0].strip().replace("\t", " "))
            for address, text in lines]


class Stopped:
    """The fixture loaded into the halted core and run from its entry to each stop in turn."""

    def __init__(self, xq, elf, order, identifier):
        self.xq = xq
        # A second client of the same probe, straight to XQ-sim.
        self.tiny = XQscript.XQtiny(identifier)
        self.symbols = elf_symbols(elf)
        self.elf = elf
        self.order = ">" if order == "be" else "<"
        xq.LoadProgramFileEx(elf, False, DOWNLOAD_AND_SYMBOLS)
        xq.WriteRegister("pc", core_address(self.symbols["_start"][0]))

    def run_to(self, function):
        """Runs to a breakpoint at the function: "" when it stops there, else what went wrong."""
        made = self.xq.CreateBreakpoint(SOFTWARE, function)
        error = self.xq.GetLastBreakpointError(made)
        if error:
            return "the breakpoint: " + error
        self.xq.Run()
        stopped = halts(self.xq, 120)
        self.xq.ClearAllBreakpoints()
        return "" if stopped else "no stop at " + function

    def words(self, name, count=1, index=0):
        """count words of the program's variable from word index on, as the program stored them."""
        address = core_address(self.symbols[name][0] + 4 * index)
        raw = bytes(self.xq.ReadMemoryBlock(address, 4 * count, 0))
        return list(struct.unpack(self.order + "%dI" % count, raw))

    def words_at(self, address):
        """The word at the 32-bit address, as the program stored it."""
        raw = bytes(self.xq.ReadMemoryBlock(core_address(address), 4, 0))
        return struct.unpack(self.order + "I", raw)[0]

    def function_of(self, address):
        """The function nm places the 32-bit address in."""
        best = None
        for name, (start, _) in self.symbols.items():
            if start <= address and (best is None or start > self.symbols[best][0]):
                if name[0] != "." and not name.startswith("_stack") and not name.startswith("_bss"):
                    best = name
        return best

    def frame(self, level):
        """The frame's address (that of its call in outer frames, sign-extended as the 64-bit
        thread class of this core lists addresses), function and the pc and sp that ReadRegister
        reads in it (32 bits on this core)."""
        details = self.xq.FrameAllDetails()[level]
        self.xq.FrameSetCurrent(level)
        try:
            return (details[0], details[1], self.xq.ReadRegister("pc"),
                    self.xq.ReadRegister("sp"))
        finally:
            self.xq.FrameSetCurrent(0)

    def registers(self, level):
        """Registers 1 to 31 as ReadRegister reads them with the frame selected."""
        self.xq.FrameSetCurrent(level)
        try:
            return [self.xq.ReadRegister(name) for name in NAMES]
        finally:
            self.xq.FrameSetCurrent(0)


class XQExceptionFramesBoardTest(unittest.TestCase):
    def on_board(self, order, kind, check):
        elf = fixture(order, kind)
        self.assertTrue(os.path.exists(elf), "the fixture was not built: " + elf)
        on_halted_board("big" if order == "be" else "little", "mips32", elf,
                        lambda xq, identifier: check(Stopped(xq, elf, order, identifier)))

    def assert_interrupted_at(self, stopped, level, pc, function):
        """The frame at the level is the function at the recorded pc: its address (as the 64-bit
        thread class of this core lists it) and its pc."""
        address = stopped.xq.FrameAllDetails()[level][0]
        _, name, frame_pc, _ = stopped.frame(level)
        self.assertEqual(stopped.function_of(pc), function)
        self.assertEqual((name, address, frame_pc), (function, core_address(pc), pc))

    def check_record_changed_by_another_client(self, stopped, epc):
        """Between two script calls a second client moves the record's pc into another function:
        the frame after the handler follows it (frames of the call before are not used again
        once what they came from reads otherwise), and the old pc put back gives the old frames."""
        before = stopped.xq.FrameAllDetails()
        slot = core_address(stopped.symbols["record"][0] + 4 * 32)
        moved = stopped.symbols["interrupted_in_sleep"][0] + 4
        self.assertEqual(stopped.tiny.ReadMemory(slot, 4), epc)
        try:
            stopped.tiny.WriteMemory(slot, moved, 4)
            self.assertEqual(stopped.tiny.ReadMemory(slot, 4), moved)
            after = stopped.xq.FrameAllDetails()
            self.assertEqual((after[2][1], after[2][0]),
                             ("interrupted_in_sleep", core_address(moved)))
        finally:
            stopped.tiny.WriteMemory(slot, epc, 4)
        self.assertEqual(stopped.tiny.ReadMemory(slot, 4), epc)
        self.assertEqual(stopped.xq.FrameAllDetails(), before)

    def check_common(self, stopped):
        # The exception record.
        self.assertEqual(stopped.run_to("reached"), "")
        self.assertEqual([f[1] for f in stopped.xq.FrameAllDetails()[:2]],
                         ["reached", "_xcpt_deliver"])
        [epc] = stopped.words("xcpt_pc")
        self.assert_interrupted_at(stopped, 2, epc, "interrupted_by_record")
        record = stopped.words("record", 33)
        self.assertEqual(record[32], epc)
        _, _, _, sp = stopped.frame(2)
        self.assertEqual(sp, stopped.words("xcpt_sp")[0])
        self.assertEqual(stopped.registers(2), record[1:32])
        self.assertEqual([f[1] for f in stopped.xq.FrameAllDetails()[3:]], ["main", "_start"])
        self.check_record_changed_by_another_client(stopped, epc)

        # _sleep at its entry: an ordinary frame, its caller at the call.
        self.assertEqual(stopped.run_to("_sleep"), "")
        call, name, frame_pc, _ = stopped.frame(1)
        self.assertEqual(name, "interrupted_in_sleep")
        self.assertEqual(core_address(frame_pc) - call, CALL_BYTES)
        [epc] = stopped.words("sleep_pc")
        self.assertNotEqual(frame_pc, epc)
        # Interrupted: its caller at the core's EPC.
        self.assertEqual(stopped.run_to("reached"), "")
        self.assertEqual(stopped.frame(1)[1], "_sleep")
        self.assertEqual(stopped.xq.ReadRegister("EPC"), epc)
        self.assert_interrupted_at(stopped, 2, epc, "interrupted_in_sleep")

    def check_quiet_and_vector(self, stopped):
        # The quiet handler's caller, where no call precedes the return address.
        self.assertEqual(stopped.run_to("reached"), "")
        self.assertEqual(stopped.frame(1)[1], "__exception_handle_quiet")
        [back] = stopped.words("quiet_return")
        call, name, _, _ = stopped.frame(2)
        # Its address is the jump before the delay slot that the return address follows.
        self.assertEqual((name, call), ("returned_to_quietly", core_address(back - CALL_BYTES)))
        self.assertEqual(stopped.xq.FrameAllDetails()[3][1], "main")

        # The function at EBase.
        self.assertEqual(stopped.run_to("reached"), "")
        entry = stopped.symbols["vector_entry"][0]
        self.assertEqual(stopped.xq.ReadRegister("EBase") & ~0xFFF, entry)
        self.assertEqual(stopped.xq.ReadRegister("Status") >> 22 & 1, 0)
        self.assertEqual(stopped.frame(1)[1], "vector_entry")
        [epc] = stopped.words("vector_pc")
        self.assert_interrupted_at(stopped, 2, epc, "interrupted_at_vector")
        self.check_vector_moved_by_another_client(stopped)

    def check_vector_moved_by_another_client(self, stopped):
        """Between two script calls a second client moves EBase, one of the registers the exception
        entry points are computed from, away from vector_entry: the frames of the call before are
        not used again once what they came from reads otherwise, so the function is an ordinary
        frame whose caller is at its call (the jal objdump lists); EBase put back gives the old
        frames."""
        before = stopped.xq.FrameAllDetails()
        [call] = [at for at, text in disassembly(stopped.elf, "interrupted_at_vector")
                  if text.startswith("jal ") and text.endswith("<vector_entry>")]
        ebase = stopped.tiny.ReadRegister("EBase")
        self.assertEqual(ebase & ~0xFFF, stopped.symbols["vector_entry"][0])
        moved = ebase + 0x1000
        try:
            stopped.tiny.WriteRegister("EBase", moved)
            self.assertEqual(stopped.tiny.ReadRegister("EBase"), moved)
            after = stopped.xq.FrameAllDetails()
            self.assertEqual([f[1] for f in after[:3]],
                             ["reached", "vector_entry", "interrupted_at_vector"])
            self.assertEqual(after[2][0], core_address(call))
        finally:
            stopped.tiny.WriteRegister("EBase", ebase)
        self.assertEqual(stopped.tiny.ReadRegister("EBase"), ebase)
        self.assertEqual(stopped.xq.FrameAllDetails(), before)

    def check_saved_epc(self, stopped):
        code = disassembly(stopped.elf, "epc_saving_handler")
        [read] = [at for at, text in code if text == "mfc0 k1,c0_epc"]
        [copy] = [at for at, text in code if text == "sw k1,20(sp)"]
        self.assertEqual(copy, read + 4)
        # Before the read, EPC is still the interrupted pc.
        self.assertEqual(stopped.run_to("0x%x" % read), "")
        [pc] = stopped.words("epc_saved_pc")
        self.assertEqual(stopped.xq.ReadRegister("EPC"), pc)
        self.assertEqual(stopped.frame(0)[1], "epc_saving_handler")
        self.assert_interrupted_at(stopped, 1, pc, "interrupted_with_saved_epc")
        # Between the read and the store, only k1 has it (the live EPC is moved to show it).
        self.assertEqual(stopped.run_to("0x%x" % copy), "")
        self.assertEqual(stopped.xq.ReadRegister("k1"), pc)
        try:
            stopped.xq.WriteRegister("EPC", stopped.symbols["main"][0])
            self.assertEqual(stopped.xq.ReadRegister("EPC"), stopped.symbols["main"][0])
            self.assert_interrupted_at(stopped, 1, pc, "interrupted_with_saved_epc")
        finally:
            stopped.xq.WriteRegister("EPC", pc)
        # In the callee, with EPC left elsewhere: the frame's copy.
        self.assertEqual(stopped.run_to("reached"), "")
        [nested] = stopped.words("epc_nested")
        self.assertEqual(stopped.xq.ReadRegister("EPC"), nested)
        self.assertNotEqual(nested, pc)
        _, name, _, handler_sp = stopped.frame(1)
        self.assertEqual(name, "epc_saving_handler")
        self.assertEqual(stopped.words_at(handler_sp + 20), pc)
        self.assert_interrupted_at(stopped, 2, pc, "interrupted_with_saved_epc")
        self.assertEqual(stopped.frame(2)[3], stopped.words("epc_saved_sp")[0])
        self.assertEqual(stopped.registers(2)[26], stopped.words("epc_saved_k1")[0])
        self.assertEqual(stopped.xq.FrameAllDetails()[3][1], "main")

    def check_chain(self, stopped):
        self.check_common(stopped)
        self.assertEqual(stopped.run_to("reached"), "")
        pcs = stopped.words("chain_pcs", 2)
        contexts = stopped.words("contexts", 2 * CONTEXT_WORDS)
        self.assertEqual([contexts[32], contexts[CONTEXT_WORDS + 32]], [0, 0])
        self.assertEqual(stopped.frame(1)[1], "_chain_exception")
        self.assert_interrupted_at(stopped, 2, pcs[0], "_chain_exception")
        self.assert_interrupted_at(stopped, 3, pcs[1], "run_chain")
        self.assertEqual(stopped.frame(2)[3], contexts[29])
        self.assertEqual(stopped.frame(3)[3], contexts[CONTEXT_WORDS + 29])
        self.assertEqual([f[1] for f in stopped.xq.FrameAllDetails()[4:]], ["main", "_start"])
        self.check_quiet_and_vector(stopped)
        self.check_saved_epc(stopped)

    def check_context(self, stopped):
        self.check_common(stopped)
        self.assertEqual(stopped.run_to("reached"), "")
        [pc] = stopped.words("chain_pcs")
        words = stopped.words("chain_words", 2)
        context = stopped.words("contexts", CONTEXT_WORDS)
        self.assertEqual((words[0], words[1], context[32]),
                         (stopped.symbols["contexts"][0], pc + 4, 0))
        self.assertEqual(stopped.frame(1)[1], "_chain_exception")
        self.assert_interrupted_at(stopped, 2, pc, "_chain_exception")
        self.assertEqual(stopped.registers(2)[26], context[27] + 1)
        # The second frame of the one chained context ends the stack.
        self.assertEqual(stopped.xq.FrameCount(), 3)
        self.check_quiet_and_vector(stopped)
        self.check_saved_epc(stopped)

    def test_chain_big_endian(self):
        self.on_board("be", "chain", self.check_chain)

    def test_chain_little_endian(self):
        self.on_board("le", "chain", self.check_chain)

    def test_context_big_endian(self):
        self.on_board("be", "context", self.check_context)

    def test_context_little_endian(self):
        self.on_board("le", "context", self.check_context)


if __name__ == "__main__":
    unittest.main()
