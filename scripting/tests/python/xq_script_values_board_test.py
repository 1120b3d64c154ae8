"""Script values on the deliverable from python3 over XQ-sim serving the simulated board.
Instruction-set texts: each text set on the board's thread reads back, through the thread's pair,
as the name of the mode word it parses to; unknown ISAs and extensions are refused naming them and
leave the pair as it was; the thread's family offers its modes by name, the same in the initial
data. Callbacks: an exception of any Python class raised by a member of a transfer's progress
object is parked, no member is called after it, and the transfer raises that very exception to
the script; the next call is not troubled by it. An object that lacks a member is refused before
anything is written."""
import os
import shutil
import tempfile
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard

SCRATCH = 0x80800000
LENGTH = 0x10000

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


PROGRESS_TABLE = (" boolean should_continue()\n"
                  "    void set_percentage(float percentage)\n"
                  "    void add_message(string message)\n"
                  "    void enable_progress(boolean enable)")


class Progress:
    """Records each member call; the member named `failing` raises `failure`."""

    def __init__(self, failing=None, failure=None, answer=True):
        self.calls = []
        self.failing = failing
        self.failure = failure
        self.answer = answer

    def _called(self, name, *arguments):
        self.calls.append(name)
        if name == self.failing:
            raise self.failure

    def should_continue(self):
        self._called("should_continue")
        return self.answer

    def set_percentage(self, percentage):
        self._called("set_percentage")

    def add_message(self, message):
        self._called("add_message")

    def enable_progress(self, enable):
        self._called("enable_progress")


class WithoutShouldContinue:
    def set_percentage(self, percentage):
        pass

    def add_message(self, message):
        pass

    def enable_progress(self, enable):
        pass


class XQScriptValuesBoardTest(unittest.TestCase):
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
        self.folder = tempfile.mkdtemp()
        self.image = bytes((i * 7 + 3) & 0xFF for i in range(LENGTH))
        self.source = os.path.join(self.folder, "image.bin")
        with open(self.source, "wb") as out:
            out.write(self.image)

    def tearDown(self):
        self.xq.SetISA("auto", "auto")
        self.xq.Disconnect()
        self.xq.RemoveTarget(self.board.identifier)
        shutil.rmtree(self.folder)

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


    def load(self, progress):
        return self.xq.LoadBinaryFileEx(self.source, SCRATCH, 0, LENGTH, progress)

    def test_a_transfer_with_a_willing_progress_writes_the_image(self):
        self.xq.WriteMemory(SCRATCH, 4, 0, b"\xEE" * 4)
        progress = Progress()
        self.load(progress)
        self.assertEqual(progress.calls, ["set_percentage", "should_continue", "set_percentage",
                                          "add_message", "add_message"])
        self.assertEqual(self.xq.ReadMemoryBlock(SCRATCH, LENGTH, 0), self.image)

    def test_any_python_exception_of_a_member_is_raised_as_itself_and_ends_the_calls(self):
        # Member that raises, exception, the calls made up to and including it.
        cases = (
            ("set_percentage", KeyError("no key"), ["set_percentage"]),
            ("should_continue", ZeroDivisionError("by zero"),
             ["set_percentage", "should_continue"]),
            ("add_message", MemoryError(), ["set_percentage", "should_continue",
                                            "set_percentage", "add_message"]),
            ("add_message", UnicodeError("odd text"), ["set_percentage", "should_continue",
                                                       "set_percentage", "add_message"]),
            ("should_continue", XQscript.TargetError("script said no"),
             ["set_percentage", "should_continue"]),
        )
        for member, failure, calls in cases:
            with self.subTest(member=member, failure=type(failure).__name__):
                progress = Progress(member, failure)
                with self.assertRaises(type(failure)) as caught:
                    self.load(progress)
                self.assertIs(caught.exception, failure)
                self.assertEqual(progress.calls, calls)
                # The parked exception was raised once: the next calls go as usual.
                self.xq.WriteMemory(SCRATCH, 4, 0, b"\x01\x02\x03\x04")
                self.assertEqual(self.xq.ReadLong(SCRATCH), 0x01020304)

    def test_an_answer_that_is_no_bool_stops_the_transfer_naming_the_call(self):
        progress = Progress(answer="maybe")
        with self.assertRaises(XQscript.InvalidConversion) as caught:
            self.load(progress)
        self.assertEqual(str(caught.exception),
                         "Conversion to bool : Failed to convert from 'maybe' in parameter "
                         "'<return value from call to progress.should_continue>'")
        self.assertEqual(progress.calls, ["set_percentage", "should_continue"])

    def test_an_object_lacking_a_member_is_refused_before_anything_is_written(self):
        self.xq.WriteMemory(SCRATCH, 4, 0, b"\xEE" * 4)
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            self.load(WithoutShouldContinue())
        self.assertEqual(str(caught.exception),
                         "A Progress callback needs to be an object with the following members "
                         ": \n" + PROGRESS_TABLE + "\n in parameter 'progress'")
        self.assertEqual(self.xq.ReadMemoryBlock(SCRATCH, 4, 0), b"\xEE" * 4)



if __name__ == "__main__":
    unittest.main()
