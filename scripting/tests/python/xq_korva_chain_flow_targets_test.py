"""Where Korva steps go, from python3 with the deliverable module on the chain model's Korva 2.1
core described with isa=parts: the program (words of the test assembler) branches on the flags
its compares leave, jumps through a register, calls through the call idiom, a CALLR and a move to
the PC while D1RtP names the word after it, and returns through the return idiom. With the software stepping method a step runs to a breakpoint
where the traced disassembly of the instruction says it goes on the live registers; at every
halt that is where the core's own single step takes it from the same state. A step over a call
runs the callee and stops at the call's return address; a step over any other instruction steps
once. Where the core stands, its registers, how many instructions it ran and its memory words
are read from the chain server, the second path."""
import time
import unittest

from xq_korva_chain_breakpoint_test import KorvaProgramBoard
from xq_korva_chain_disassembly_test import assembled, halted_on
from xq_korva_chain_identity_test import KorvaIdentityBoard

CODE = 0x10000000
# The registers the program works with, as (unit, index) of the chain server: D0.1 (D0Ar6), D0.2
# (D0Ar4), D1.4 (D1RtP, the link register), A0.2 and A0.3.
D0AR6, D0AR4, D1RTP, A0_2, A0_3 = (1, 1), (1, 2), (2, 4), (3, 2), (3, 3)
WATCHED = [D0AR6, D1RTP]


def target(offset, at):
    """The operand of a relative transfer at the offset to the offset at."""
    return "#%+d      ; bytes -> 0x%x" % (at - offset, CODE + at)


# The program by offset from CODE: the callee at 0x40 adds 1 to D0Ar6 and returns.
SOURCE = {
    0x00: "CMP D0Ar6,D0Ar4",                 # 5 with 5: Z
    0x04: "BEQ " + target(0x04, 0x10),       # taken on the live Z
    0x08: "NOP",
    0x0C: "NOP",
    0x10: "SWAPA PC,D1RtP",                  # the call idiom
    0x14: "JUMP A0.3,#0x0",
    0x20: "CMP D0Ar6,D0Ar4",                 # 6 with 5: no Z
    0x24: "BEQ " + target(0x24, 0x30),       # not taken
    0x28: "MOVA D1RtP,PC",
    0x2C: "ADD D1RtP,D1RtP,#0x8",            # D1RtP names the word after the CALLR
    0x30: "CALLR D1RtP," + target(0x30, 0x40),
    0x34: "JUMP A0.3,#0x28",
    0x40: "ADD D0Ar6,D0Ar6,#0x1",
    0x44: "MOVA PC,D1RtP",                   # the return idiom
    0x48: "MOVA D1RtP,PC",
    0x4C: "ADD D1RtP,D1RtP,#0x8",
    0x50: "MOVA PC,A0.2",                    # a call: the live D1RtP names the next word
    0x54: "NOP",
}
REGISTERS = [(D0AR6, 5), (D0AR4, 5), (D1RTP, CODE + 0x40), (A0_2, CODE + 0x40),
             (A0_3, CODE + 0x20)]
# The halts of the program in order, and the offset one step from each.
WALK = [(0x00, 0x04), (0x04, 0x10), (0x10, 0x40), (0x40, 0x44), (0x44, 0x14), (0x14, 0x20),
        (0x20, 0x24), (0x24, 0x28), (0x28, 0x2C), (0x2C, 0x30), (0x30, 0x40), (0x40, 0x44),
        (0x44, 0x34), (0x34, 0x48), (0x48, 0x4C), (0x4C, 0x50), (0x50, 0x40), (0x40, 0x44),
        (0x44, 0x54)]
# Step overs from the start to the end: the calls at 0x10, 0x30 and 0x50 run their callee (D0Ar6
# one more each) and stop at the return address; the others step once.
OVER = [(0x00, 0x04), (0x04, 0x10), (0x10, 0x14), (0x14, 0x20), (0x20, 0x24), (0x24, 0x28),
        (0x28, 0x2C), (0x2C, 0x30), (0x30, 0x34), (0x34, 0x48), (0x48, 0x4C), (0x4C, 0x50),
        (0x50, 0x54)]
CALLS = {0x10: 6, 0x30: 7, 0x50: 8}
STOP_LIMIT = 10
HARDWARE_STOP = "[CPU-TRACED]"
SOFTWARE_STOP = "[SOFT-BREAK]"


def await_stop(test, xq):
    """Waits until the script sees the thread stopped again (a step that runs to a breakpoint
    returns while the thread runs); fails when it does not stop within STOP_LIMIT seconds."""
    deadline = time.monotonic() + STOP_LIMIT
    while xq.IsRunning():
        test.assertLess(time.monotonic(), deadline, "the script never saw the step end")
        time.sleep(0.02)


def program_words():
    """The program's words by offset, each assembled at its address."""
    return {at: assembled([text], CODE + at)[0] for at, text in SOURCE.items()}


class KorvaFlowBoard(KorvaProgramBoard):
    """One Korva 2.1 core running the Korva instructions, halted at CODE, the program's words in
    its memory and its registers set."""

    def __init__(self, words):
        KorvaIdentityBoard.__init__(self, 4, [12])
        items = ["isa=parts"]
        items += ["mem=0x%x:0x%x" % (CODE + at, word) for at, word in words.items()]
        items += ["reg=0:%d:%d:0x%x" % (unit, index, value)
                  for (unit, index), value in REGISTERS]
        items += ["reg=0:5:0:0x%x" % CODE]
        self.description += "," + ",".join(items)

    def thread_state(self, address):
        """The chain server's view of thread 0, with the watched registers by (unit, index)."""
        names = " ".join("%d:%d" % r for r in WATCHED)
        found = self.ask("korva 0x%x executed %s" % (address, names), "korva ",
                         "its Korva core")
        items = dict(item.split("=") for item in found.split()[2:])
        state = {key: int(value, 0) for key, value in items.items()}
        state["registers"] = [state["r%d:%d" % r] for r in WATCHED]
        return state


class XQKorvaChainFlowTargetsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.words = program_words()

    def choose_method(self, xq, software):
        # The last two entries: the method the user chose, and that the thread steps by
        # software.
        xq.SetUserSteppingMethod(software)
        self.assertEqual(xq.GetSteppingMethods()[3:], [software, True])

    def walk(self, software):
        """Each step of the walk from its halt: the core's state after it, and the stop text."""
        seen = []
        with halted_on(None, KorvaFlowBoard(self.words)) as (board, xq):
            self.choose_method(xq, software)
            for at, to in WALK:
                before = board.thread_state(CODE + at)
                self.assertEqual((before["pc"], before["word"]), (CODE + at, self.words[at]))
                self.assertTrue(xq.Step())
                await_stop(self, xq)
                after = board.thread_state(CODE + at)
                self.assertEqual(xq.ReadRegister("PC"), after["pc"])
                self.assertEqual(after["running"], 0)
                # The planted break word is gone again.
                self.assertEqual(after["word"], self.words[at])
                seen.append((after["pc"], after["registers"], after["executed"] - before["executed"],
                             xq.GetThreadStatus()[4]))
        return seen

    def test_a_software_step_lands_where_the_core_steps(self):
        hardware = self.walk(False)
        software = self.walk(True)
        for (at, to), by_core, by_target in zip(WALK, hardware, software):
            with self.subTest(at=hex(at), word=hex(self.words[at])):
                pc, registers, ran, text = by_core
                self.assertEqual(pc, CODE + to)
                self.assertEqual(ran, 1)
                self.assertEqual(text, "SINGLE STEP to 0x%08x-COMPLETED %s" % (pc, HARDWARE_STOP))
                # The same instruction, and then the break word that stopped the core.
                self.assertEqual(by_target[:3], (pc, registers, ran + 1))
                self.assertEqual(by_target[3],
                                 "SINGLE STEP to 0x%08x-COMPLETED %s" % (pc, SOFTWARE_STOP))

    def test_a_step_over_a_call_stops_at_its_return_address(self):
        for software in (False, True):
            with self.subTest(software=software):
                self.step_over(software)

    def step_over(self, software):
        """Step overs from the start to the end with the stepping method chosen (one XQ a board:
        an XQ let go later takes the next one's targets with it)."""
        with halted_on(None, KorvaFlowBoard(self.words)) as (board, xq):
            self.choose_method(xq, software)
            counter = 5
            for at, to in OVER:
                with self.subTest(at=hex(at)):
                    before = board.thread_state(CODE + to)
                    self.assertEqual(before["pc"], CODE + at)
                    self.assertTrue(xq.StepOver())
                    await_stop(self, xq)
                    after = board.thread_state(CODE + to)
                    self.assertEqual((after["pc"], after["running"]), (CODE + to, 0))
                    self.assertEqual(xq.ReadRegister("PC"), CODE + to)
                    call = at in CALLS
                    counter = CALLS.get(at, counter)
                    # The callee ran: D0Ar6 counts its runs, and D1RtP holds the return address
                    # the call left.
                    self.assertEqual(after["registers"][0], counter)
                    if call:
                        self.assertEqual(after["registers"][1], CODE + to)
                    # The words the core took: the call and its callee's two, or the one
                    # instruction, and the break word a breakpoint stopped it on.
                    by_break = call or software
                    self.assertEqual(after["executed"] - before["executed"],
                                     (3 if call else 1) + (1 if by_break else 0))
                    # The break word that stopped the step is gone again.
                    self.assertEqual(after["word"], self.words[to])
                    stop = SOFTWARE_STOP if by_break else HARDWARE_STOP
                    self.assertEqual(xq.GetThreadStatus()[4],
                                     "STEP OVER to 0x%08x-COMPLETED %s" % (CODE + to, stop))

if __name__ == "__main__":
    unittest.main()
