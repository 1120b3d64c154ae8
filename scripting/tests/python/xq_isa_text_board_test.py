"""Instruction-set texts from python3 over XQ-sim serving the simulated board: each text a
script sets on the board's thread reads back, through the thread's pair, as the name of the mode
word it parses to; unknown ISAs and extensions are refused naming them and leave the pair as it
was; the thread's family offers its modes by name, the same in the initial data."""
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard

# Text given, the name of the word it parses to.
PARSED = (
    ("mips32", "mips32"),
    ("mips32+dsp+msa", "mips32+dsp+msa"),
    ("mips32+msa+dsp", "mips32+dsp+msa"),
    ("mips32++dsp+", "mips32+dsp"),
    ("mips32+dsp+dsp", "mips32+dsp"),
    ("micromips64r6+mt", "micromips64r6+mt"),
    ("nanomips+nms", "nanomips+nms"),
    ("mips16e2+copy+macro+3d+smart", "mips16e2+3d+smart+macro+copy"),
    ("mips64r6+nms+msa+mt", "mips64r6+mt+msa+nms"),
    ("korva2+vantle+fpu", "korva2+vantle+fpu"),
    ("korva+dsp", "korva2+dsp"),
    ("korva1", "korva1"),
    ("korva1+fpu+vantle", "korva1+vantle+fpu"),
    ("jov+anything+at+all", "jov"),
    ("jov+", "jov"),
    ("shader+msa", "shader"),
    ("auto", "auto"),
)

# Text refused, message.
REFUSED = (
    ("MIPS32", "Unrecognised ISA MIPS32 in ISA format : MIPS32"),
    ("Mips32+dsp", "Unrecognised ISA Mips32 in ISA format : Mips32+dsp"),
    (" mips32", "Unrecognised ISA  mips32 in ISA format :  mips32"),
    ("korva2+msa", "Unrecognised ASE msa in ISA format : korva2+msa"),
    ("mips32+fpu", "Unrecognised ASE fpu in ISA format : mips32+fpu"),
    ("mips32+dsp+DSP", "Unrecognised ASE DSP in ISA format : mips32+dsp+DSP"),
    ("mips32+ dsp", "Unrecognised ASE  dsp in ISA format : mips32+ dsp"),
    ("", "Unrecognised ISA  in ISA format : "),
    ("+mips32", "Unrecognised ISA  in ISA format : +mips32"),
    ("mips", "Unrecognised ISA mips in ISA format : mips"),
    ("mips32r2", "Unrecognised ISA mips32r2 in ISA format : mips32r2"),
)

MIPS_MODES = ["auto", "mips32", "mips32r6", "mips64", "mips64r6", "micromips", "micromipsr6",
              "micromips64", "micromips64r6", "mips16", "mips16e2"]


class XQIsaTextBoardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian="big").start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.xq.SelectTarget(self.xq.AddTarget(self.board.identifier)[0])

    def tearDown(self):
        self.xq.SetISA("auto", "auto")
        self.xq.Disconnect()
        self.xq.RemoveTarget(self.board.identifier)

    def test_each_text_reads_back_as_the_name_of_its_word(self):
        for text, name in PARSED:
            with self.subTest(text=text):
                self.xq.SetISA(text, "mips16")
                self.assertEqual(self.xq.GetISA(), [name, "mips16"])
                self.xq.SetISA("micromips", text)
                self.assertEqual(self.xq.GetISA(), ["micromips", name])

    def test_unknown_isas_and_extensions_are_refused_and_change_nothing(self):
        self.xq.SetISA("mips32+dsp", "micromips")
        for text, message in REFUSED:
            for pair in ((text, "auto"), ("auto", text)):
                with self.subTest(pair=pair):
                    with self.assertRaises(XQscript.Error) as caught:
                        self.xq.SetISA(*pair)
                    self.assertEqual(str(caught.exception), message)
                    self.assertEqual(self.xq.GetISA(), ["mips32+dsp", "micromips"])

    def test_the_family_offers_its_modes_by_name(self):
        self.assertEqual(list(self.xq.GetISAs()), MIPS_MODES)
        keys, values = self.xq.InitialiseData()
        self.assertEqual(list(values[list(keys).index("supported_isa_modes")]), MIPS_MODES)
        # Every mode offered is a text the thread takes back as itself.
        for name in MIPS_MODES:
            with self.subTest(name=name):
                self.xq.SetISA(name, name)
                self.assertEqual(self.xq.GetISA(), [name, name])


if __name__ == "__main__":
    unittest.main()
