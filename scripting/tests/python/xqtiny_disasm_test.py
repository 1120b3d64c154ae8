"""XQtiny's instruction set and disassembly from Python, against XQ-sim serving the simulated MIPS
board in both byte orders: the instruction set at the pc and at given addresses, and what
Disassemble checks before it decodes. The module carries no disassembler engine of its own, so a
decoding request reports that none is available; the decoding itself is checked where an engine
is registered (the C++ tests, with the MIPS binutils as the engine and as the oracle)."""
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder

NO_ENGINE = "No disassembler is available for mips_disasm"
# The demo program's code lies in kseg0 from here.
CODE = 0x80001000
# lui gp,0x2 and addiu gp,gp,-32752 as a big-endian buffer.
TWO_INSTRUCTIONS = [0x3C, 0x1C, 0x00, 0x02, 0x27, 0x9C, 0x80, 0x10]


def message_of(error):
    return str(error).split(" in parameter '")[0]


class DisassemblyTest(EachByteOrder, unittest.TestCase):
    """Each test runs against a board of each byte order."""

    def test_the_core_runs_mips32_code_at_its_pc_and_at_even_addresses(self):
        def check(tiny):
            self.assertEqual(tiny.GetCurrentISA(), "mips32")
            self.assertEqual(tiny.GetCurrentISA(CODE), "mips32")
            # An odd address names the core's compressed instruction set, never mips32.
            self.assertIn(tiny.GetCurrentISA(CODE + 1), ("micromips", "mips16", "mips16e2"))
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_arguments_are_checked_before_anything_is_decoded(self):
        cases = [
            ((CODE, -1), XQscript.InvalidArgError,
             "count of -1 is only valid when memory is specified"),
            ((CODE, 1, "MIPS32"), XQscript.Error,
             "Unrecognised ISA MIPS32 in ISA format : MIPS32"),
            ((CODE, 1, "mips32+fpu"), XQscript.Error,
             "Unrecognised ASE fpu in ISA format : mips32+fpu"),
            ((CODE, 1, "mips32", "auto", TWO_INSTRUCTIONS, "opstrings,loud"), XQscript.Error,
             "Unrecognised disassembler option loud specified in : opstrings,loud"),
        ]
        def check(tiny):
            for arguments, error_class, text in cases:
                with self.assertRaises(error_class) as raised:
                    tiny.Disassemble(*arguments)
                self.assertEqual(message_of(raised.exception), text, arguments)
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_without_an_engine_decoding_is_refused_by_name(self):
        def check(tiny):
            for arguments in ((CODE,), (CODE, 2), (CODE, -1, "mips32", "auto", TWO_INSTRUCTIONS)):
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(*arguments)
                self.assertEqual(message_of(raised.exception), NO_ENGINE, arguments)
        self.on_each_board(lambda tiny, board: check(tiny))


if __name__ == "__main__":
    unittest.main()
