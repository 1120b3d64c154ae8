"""Questions about the program from python3 over XQ-sim serving the simulated board, with the
symbol fixture program's symbols loaded (testing/symbol_fixtures): the program files answer them,
so none makes an exchange with the probe (counted by ss on XQ-sim's side of XQ's connection, as
the other-client test counts them) and none takes the probe's cross-process lock (each answers
while another process holds it), even right after a call that asked the core's state. Their
answers are the oracles': nm's function at an address, addr2line's file and line, nm's three
definitions of a name shared by three units."""
import os
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from probe_lock_peer import ProbeLockHolder
from xq_other_client_test import requests_of
from xq_sim_fixture import BoardPerClass
from xq_symbol_choices_board_test import fixture_elf, nm_symbols

SYMBOLS_ONLY = 0x2
ADDRESS_MASK = 0xFFFFFFFF


def addr2line(elf, address):
    """addr2line's FILE and LINE of the address."""
    where = subprocess.run(["mips-linux-gnu-addr2line", "-e", elf, "%x" % address], check=True,
                           stdout=subprocess.PIPE, text=True,
                           env=program_environment()).stdout.strip()
    name, _, line = where.rpartition(":")
    return name, int(line)


class XQProgramQuestionsBoardTest(BoardPerClass, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.elf = fixture_elf()
        if not os.path.exists(cls.elf):
            raise AssertionError("the symbol fixtures were not built: " + cls.elf)
        super().setUpClass()
        cls.nm = nm_symbols(cls.elf)
        cls.xq = XQscript.CreateXQ()
        cls.xq.Disconnect()
        cls.xq.EnableAllMemory(cls.board.identifier)
        cls.xq.AddTarget(cls.board.identifier)
        cls.xq.Stop()
        cls.xq.LoadProgramFileEx(cls.elf, True, SYMBOLS_ONLY)

    @classmethod
    def tearDownClass(cls):
        cls.xq.Disconnect()
        super().tearDownClass()

    def address_of(self, name):
        (address,) = self.nm[name]
        return address & ADDRESS_MASK

    def questions(self):
        """Each question with the check of its answer."""
        xq = self.xq
        main = self.address_of("main")
        first_step = self.address_of("first_step")
        file_name, line = addr2line(self.elf, main)
        counters = sorted(address & ADDRESS_MASK for address in self.nm["counter"])

        def source_at(answer):
            self.assertEqual((answer[1], answer[3]), (file_name, line))

        def choices(answer):
            self.assertEqual(len(answer), len(counters))
            self.assertTrue(all(choice[0].endswith("counter") for choice in answer), answer)

        def globals_(answer):
            names = [description[1] for description in answer]
            self.assertEqual(names.count("counter"), len(counters))
            self.assertLessEqual(set(names), set(self.nm))

        def view_symbol(answer):
            self.assertEqual(answer.name(), "first_step")

        def view_source(answer):
            self.assertEqual((answer.filename(), answer.line()), (file_name, line))

        def view_globals(answer):
            self.assertIn("main_colour", [answer[i].name() for i in range(len(answer))])

        return [
            ("LookUpSymbol", lambda: xq.LookUpSymbol(main),
             lambda answer: self.assertEqual(answer, "main")),
            ("FindEnclosingFunction", lambda: xq.FindEnclosingFunction(first_step + 8),
             lambda answer: self.assertEqual(answer, "first_step")),
            ("SourceFileInfoAt", lambda: xq.SourceFileInfoAt(main), source_at),
            ("StaticGlobalChoices", lambda: xq.StaticGlobalChoices("counter"), choices),
            ("SymbolComplete", lambda: xq.SymbolComplete("first_st"),
             lambda answer: self.assertEqual(list(answer[0]), ["first_step"])),
            ("AllGlobals", xq.AllGlobals, globals_),
            ("ProgramFile.symbol_at_address",
             lambda: xq.GetProgramFile().symbol_at_address(first_step), view_symbol),
            ("ProgramFile.source_at_address",
             lambda: xq.GetProgramFile().source_at_address(main), view_source),
            ("ProgramFile.global_symbols", lambda: xq.GetProgramFile().global_symbols(),
             view_globals),
        ]

    def test_questions_make_no_exchange_with_the_probe(self):
        for name, ask, check in self.questions():
            with self.subTest(name):
                costs = []
                for _ in range(3):
                    # A state question first: the comms keep the status it read, and the next
                    # call begins by doubting it.
                    self.assertFalse(self.xq.IsRunning())
                    before = requests_of(self.board.port, os.getpid())
                    answer = ask()
                    costs.append(requests_of(self.board.port, os.getpid()) - before)
                    check(answer)
                self.assertEqual(costs, [0, 0, 0])

    def test_questions_take_no_cross_process_lock(self):
        self.assertFalse(self.xq.IsRunning())
        holder = ProbeLockHolder(self.board.identifier)
        try:
            for name, ask, check in self.questions():
                with self.subTest(name):
                    check(ask())
        finally:
            said = holder.release()
        # Had a question waited for the lock, the holder would have let go on its own first.
        self.assertEqual(said, "told")
        # The state question still reaches the core, once the lock is free again.
        self.assertFalse(self.xq.IsRunning())


if __name__ == "__main__":
    unittest.main()
