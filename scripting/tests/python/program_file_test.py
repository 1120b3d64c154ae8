"""Program files from python3: load_program on the ELF fixtures and the board's programs (both
byte orders, 32 and 64 bit) gives the entry point, debug-information presence and warnings that
readelf and pyelftools (elf_oracle.py) read; program_info against readelf -h -A, also for programs
that mips-linux-gnu-gcc builds here for MIPS32 release 1 and 2, DSP, microMIPS and MIPS16; a text
file raises NotAnELF and a truncated ELF the ProgramFileError text; a progress object whose
should_continue answers false stops load_symbols, the program keeping what it had read and the
next load reading the rest, and one whose method raises has its error raised from load_symbols;
XQ.GetProgramFile of the board's target after a program load."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import BoardTargetPerTest, demo_elf, program64_elf, program_elf

MANIFEST = os.environ["XQ_ELF_FIXTURES_MANIFEST"]
sys.path.insert(0, os.path.dirname(os.environ["XQ_ELF_ORACLE"]))
from program_info_oracle import FIELDS, expected_info, readelf_ases  # noqa: E402

# The fixtures' freestanding program, entered at its _start.
SOURCE = os.path.join(os.path.dirname(os.environ["XQ_ELF_ORACLE"]), "src", "program.c")
PROGRAM_FILE_LOAD_FAILED = "Program file load failed: "


def build_program(folder, name, compiler, flags):
    """The fixtures' program as an o32 program that the MIPS compiler builds with the flags."""
    elf = os.path.join(folder, name + ".elf")
    subprocess.run([compiler, "-mabi=32", *flags, "-O1", "-nostdlib", "-ffreestanding", "-static",
                    "-fno-pic", "-mno-abicalls", "-Wl,-e,_start", "-Wl,--build-id=none", "-o", elf,
                    SOURCE], check=True, cwd=folder, env=program_environment())
    return elf


def fixtures():
    with open(MANIFEST, encoding="utf-8") as manifest:
        return json.load(manifest)


def info_fields(info):
    return {name: getattr(info, name) for name in FIELDS}


class Progress:
    """A progress object that keeps what the load reports; should_continue answers `answer`
    and then raises `failure` when one is given."""

    def __init__(self, answer=True, failure=None, failing="should_continue"):
        self.answer = answer
        self.failure = failure
        self.failing = failing
        self.percentages = []
        self.questions = 0

    def should_continue(self):
        self.questions += 1
        if self.failure is not None and self.failing == "should_continue":
            raise self.failure
        return self.answer

    def set_percentage(self, percentage):
        if self.failure is not None and self.failing == "set_percentage":
            raise self.failure
        self.percentages.append(percentage)

    def add_message(self, message):
        pass

    def enable_progress(self, enable):
        pass


class StopAt(Progress):
    """A progress object whose should_continue answers false at its `stop`-th question."""

    def __init__(self, stop):
        super().__init__()
        self.stop = stop

    def should_continue(self):
        self.questions += 1
        return self.questions < self.stop


class ProgramFileTest(unittest.TestCase):
    def check_file(self, path):
        expected, entry = expected_info(path)
        program = XQscript.load_program(path)
        self.assertEqual(program.entry_point(), entry)
        self.assertEqual(program.has_debug_info(), expected["has_debug_information"])
        warnings = program.warnings()
        self.assertIsInstance(warnings, list)
        for line in warnings:
            self.assertIsInstance(line, str)
            self.assertTrue(line.startswith("Warning: "), line)
        self.assertEqual(info_fields(program.program_info()), expected)
        # By name, without keeping the file: the same record.
        self.assertEqual(info_fields(XQscript.program_info(path)), expected)
        self.assertEqual(str(XQscript.program_info(path)), str(program.program_info()))
        return program

    def test_fixtures_answer_as_the_oracle_reads_them(self):
        listed = fixtures()
        self.assertNotEqual(listed, [])
        widths = set()
        for fixture in listed:
            widths.add((fixture.get("width"), fixture.get("order")))
            with self.subTest(fixture=fixture["name"]):
                self.check_file(fixture["path"])
        self.assertTrue({(32, "be"), (32, "le"), (64, "be"), (64, "le")} <= widths, widths)

    def test_board_programs_answer_as_the_oracle_reads_them(self):
        for endian in ("big", "little"):
            for path in (demo_elf(endian), program_elf("demo_debug", endian),
                         program64_elf("dbu_counter", endian)):
                with self.subTest(path=path):
                    program = self.check_file(path)
                    self.assertEqual(program.warnings(), [])
        self.assertTrue(XQscript.load_program(program_elf("demo_debug", "big")).has_debug_info())

    def test_instruction_sets_of_the_compiler_flags(self):
        cases = [("mips-linux-gnu-gcc", ("-march=mips32r2", "-mdsp"), "mips32+dsp", "DSP ASE"),
                 ("mips-linux-gnu-gcc", ("-march=mips32r2", "-mmicromips"), "micromips",
                  "MICROMIPS ASE"),
                 ("mipsel-linux-gnu-gcc", ("-march=mips32r2", "-mips16"), "mips16",
                  "MIPS16 ASE"),
                 ("mips-linux-gnu-gcc", ("-march=mips32",), "mips32", None),
                 ("mipsel-linux-gnu-gcc", ("-march=mips32r2",), "mips32", None)]
        with tempfile.TemporaryDirectory() as folder:
            for index, (compiler, flags, isa, ase) in enumerate(cases):
                with self.subTest(flags=flags):
                    elf = build_program(folder, "isa%d" % index, compiler, flags)
                    if ase is not None:
                        self.assertIn(ase, list(readelf_ases(elf)))
                    self.check_file(elf)
                    self.assertEqual(XQscript.program_info(elf).architecture_ase, isa)
        for fixture in fixtures():
            if fixture.get("isa") == "mips64r6" and fixture.get("kind") == "exec":
                self.assertEqual(XQscript.program_info(fixture["path"]).architecture_ase,
                                 "mips64r6")

    def test_files_that_are_no_program_raise_their_class(self):
        with tempfile.TemporaryDirectory() as folder:
            text = os.path.join(folder, "notes.txt")
            with open(text, "w", encoding="utf-8") as out:
                out.write("just some words\n")
            with self.assertRaises(XQscript.NotAnELF) as caught:
                XQscript.load_program(text)
            message = str(caught.exception)
            self.assertTrue(message.startswith(PROGRAM_FILE_LOAD_FAILED), message)
            self.assertIn("not an ELF", message)
            self.assertFalse(message.endswith("."), message)
            with self.assertRaises(XQscript.NotAnELF):
                XQscript.program_info(text)

            with open(demo_elf("big"), "rb") as source:
                whole = source.read()
            cut = os.path.join(folder, "cut.elf")
            with open(cut, "wb") as out:
                out.write(whole[:100])
            with self.assertRaises(XQscript.ProgramFileError) as caught:
                XQscript.load_program(cut)
            self.assertNotIsInstance(caught.exception, XQscript.NotAnELF)
            message = str(caught.exception)
            self.assertTrue(message.startswith(PROGRAM_FILE_LOAD_FAILED), message)
            self.assertTrue(message.endswith("."), message)
            with self.assertRaises(XQscript.ProgramFileError) as caught:
                XQscript.load_program("")
            self.assertEqual(str(caught.exception), "No program file name given.")

    def test_progress_that_answers_false_stops_the_load(self):
        elf = program_elf("demo_debug", "big")
        going = Progress()
        XQscript.load_program(elf, True, going)
        self.assertGreater(going.questions, 1)
        self.assertTrue(all(0.0 <= p <= 100.0 for p in going.percentages), going.percentages)
        stopping = Progress(answer=False)
        program = XQscript.load_program(elf, False)
        program.load_symbols(stopping)
        # The first answer ends the load: nothing more is asked, and the program keeps what it
        # had read before, its sections among them.
        self.assertEqual(stopping.questions, 1)
        self.assertEqual(len(stopping.percentages), 1)
        self.assertTrue(program.has_debug_info())
        self.assertEqual(str(program.sections()), str(XQscript.load_program(elf).sections()))

    def test_a_load_stopped_at_any_question_keeps_what_it_read(self):
        """Stopped at each question the load asks in turn: the load ends there, the program
        keeps its sections and the tables it had read (its ELF symbols once a stop comes after
        them), and the next load reads the rest, so that every symbol answer is then a whole
        load's."""
        elf = program_elf("demo_debug", "big")
        whole = XQscript.load_program(elf, False)
        counting = Progress()
        whole.load_symbols(counting)
        addresses = [symbol.value() for symbol in whole.global_symbols()]
        self.assertGreater(len(addresses), 2)

        def answers(program):
            return [str(program.global_symbols())] + [
                str([str(s) for s in program.symbols_at_address(a)]) for a in addresses]

        def linkage_only(program):
            # At each global's address the ELF symbols without the debug information's one.
            return len(program.global_symbols()) == 0 and [
                len(program.symbols_at_address(a)) + 1 for a in addresses] == [
                    len(whole.symbols_at_address(a)) for a in addresses]

        kept = []
        for stop in range(1, counting.questions + 1):
            with self.subTest(stop=stop):
                program = XQscript.load_program(elf, False)
                stopping = StopAt(stop)
                program.load_symbols(stopping)
                self.assertEqual(stopping.questions, stop)
                self.assertTrue(program.has_debug_info())
                self.assertEqual(str(program.sections()), str(whole.sections()))
                self.assertEqual(program.warnings(), whole.warnings())
                kept.append((program.loaded_symbols(), linkage_only(program)))
                program.load_symbols(Progress())
                self.assertEqual(answers(program), answers(whole))
        # A stop among the ELF symbols keeps none; one among the debug information keeps the
        # ELF symbols read before it; once they are read every later stop keeps them.
        self.assertEqual(kept[0], (False, False))
        self.assertIn((True, True), kept)
        first = [loaded for loaded, _ in kept].index(True)
        self.assertTrue(all(loaded for loaded, _ in kept[first:]))

    def test_an_error_of_the_progress_object_is_raised_from_load_symbols(self):
        elf = program_elf("demo_debug", "little")
        whole = XQscript.load_program(elf)
        for failing in ("should_continue", "set_percentage"):
            with self.subTest(failing=failing):
                failing_progress = Progress(failure=KeyError("progress broke"), failing=failing)
                program = XQscript.load_program(elf, False)
                with self.assertRaises(KeyError):
                    program.load_symbols(failing_progress)
                # The load stopped at the first call.
                self.assertLessEqual(failing_progress.questions, 1)
                self.assertLessEqual(len(failing_progress.percentages), 1)
                # The file let go of the failed load's adapter: another load reports afresh and
                # reads what the failed one left.
                again = Progress()
                program.load_symbols(again)
                self.assertGreater(again.questions, 0)
                self.assertEqual(str(program.global_symbols()), str(whole.global_symbols()))


class GetProgramFileBoardTest(BoardTargetPerTest, unittest.TestCase):
    def test_the_targets_program_file(self):
        self.assertIsNone(self.xq.GetProgramFile())
        elf = program_elf("demo_debug", "big")
        self.xq.Stop()
        self.xq.LoadProgramFileEx(elf, True, 0x2)
        program = self.xq.GetProgramFile()
        self.assertIsInstance(program, XQscript.ProgramFile)
        expected, entry = expected_info(elf)
        # The target's file is the o32 file as it stands, as load_program reads it: its 32-bit
        # entry point, not the 64-bit thread's sign-extended form.
        self.assertEqual(program.entry_point(), entry)
        self.assertTrue(program.has_debug_info())
        self.assertEqual(info_fields(program.program_info()), expected)
        # A script's object outlives the target's next load.
        self.xq.LoadProgramFileEx(demo_elf("big"), True, 0x2)
        self.assertTrue(program.has_debug_info())
        self.assertEqual(self.xq.GetProgramFile().entry_point(), expected_info(demo_elf("big"))[1])


if __name__ == "__main__":
    unittest.main()
