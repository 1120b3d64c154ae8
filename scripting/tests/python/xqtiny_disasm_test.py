"""XQtiny's instruction set and disassembly from Python, against XQ-sim serving the simulated MIPS
board in both byte orders: the instruction set at the pc and at given addresses, what Disassemble
checks before it decodes (option texts, instruction sets without lengths) and how far it reads
ahead through the probe. The module carries no disassembler engine of its own, so a
decoding request reports that none is available; the decoding itself is checked where an engine
is registered (the C++ tests, with the MIPS binutils as the engine and as the oracle)."""
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder

NO_ENGINE = "No disassembler is available for mips_disasm"
# The demo program's code lies in kseg0 from here.
CODE = 0x80001000
# The board's RAM ends here (16 MiB from physical 0, seen through kseg0); a read past it fails.
RAM_END = 0x81000000
# What a request reads ahead through its cache at the most, whatever the count.
MOST_AHEAD = 0x10000
# lui gp,0x2 and addiu gp,gp,-32752 as a big-endian buffer.
TWO_INSTRUCTIONS = [0x3C, 0x1C, 0x00, 0x02, 0x27, 0x9C, 0x80, 0x10]


def message_of(error):
    return str(error).split(" in parameter '")[0]


def tiny_isa_name(isa):
    """The name of an instruction set as its mode word prints: "korva" is the second Korva."""
    return "korva2" if isa == "korva" else isa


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

    def test_option_texts_need_keywords_and_name_the_unknown_one(self):
        none = "no disassembler options specified"
        cases = [
            ("", none),
            ("+,|", none),
            ("  ", none),
            ("HEXVALS", "Unrecognised disassembler option HEXVALS specified in : HEXVALS"),
            ("+0x80000", "Unrecognised disassembler option 0x80000 specified in : +0x80000"),
            ("opstrings\ttracing",
             "Unrecognised disassembler option opstrings\ttracing specified in : "
             "opstrings\ttracing"),
        ]
        def check(tiny):
            for options, text in cases:
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(CODE, 1, "mips32", "auto", TWO_INSTRUCTIONS, options)
                self.assertEqual(message_of(raised.exception), text, options)
            # Texts of keywords get as far as the engine.
            for options in ("defaults", "defaults+opstrings", "hexvals|symbolics",
                            "opstrings,,tracing", " show_isa "):
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(CODE, 1, "mips32", "auto", TWO_INSTRUCTIONS, options)
                self.assertEqual(message_of(raised.exception), NO_ENGINE, options)
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_instruction_sets_without_instruction_lengths_are_refused(self):
        def check(tiny):
            for isa in ("shader", "korva", "korva1+dsp"):
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(CODE, 1, isa, "auto", TWO_INSTRUCTIONS)
                self.assertEqual(message_of(raised.exception),
                                 "unknown ISA format : %s specified" % tiny_isa_name(isa), isa)
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_the_read_ahead_is_count_times_the_smallest_length_and_at_most_64_kib(self):
        # The read ahead through the probe shows where it ends: one that runs past the end of RAM
        # fails as the same read by the script does, one that ends at the end of RAM gets as far
        # as the engine. The core is stopped, so that both failures name the same stop address.
        def check(tiny):
            tiny.Stop()
            try:
                reads_ahead(tiny)
            finally:
                tiny.Run()

        def reads_ahead(tiny):
            cases = [
                # (start, count, isa, bytes read ahead)
                (RAM_END - 8, 2, "mips32", 8),
                (RAM_END - 8, 3, "mips32", 12),
                (RAM_END - 8, 4, "micromips", 8),
                (RAM_END - 8, 5, "micromips", 10),
                (RAM_END - MOST_AHEAD, 2 ** 31 - 1, "mips32", MOST_AHEAD),
                (RAM_END - MOST_AHEAD + 4, 2 ** 31 - 1, "mips32", MOST_AHEAD),
                (RAM_END - MOST_AHEAD + 2, 2 ** 31 - 1, "micromips", MOST_AHEAD),
                (CODE, 2 ** 31 - 1, "mips32", MOST_AHEAD),
            ]
            for start, count, isa, ahead in cases:
                what = (hex(start), count, isa)
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(start, count, isa)
                if start + ahead <= RAM_END:
                    self.assertEqual(message_of(raised.exception), NO_ENGINE, what)
                    continue
                unit = 2 if isa == "micromips" else 4
                with self.assertRaises(XQscript.Error) as read:
                    tiny.ReadMemoryBlock(start, ahead // unit, unit)
                self.assertEqual(message_of(raised.exception), message_of(read.exception), what)
            # A count past the signed 32-bit range is negative: only valid with memory.
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                tiny.Disassemble(CODE, 2 ** 31)
            self.assertEqual(message_of(raised.exception),
                             "count of -1 is only valid when memory is specified")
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
