"""The breakpoints of a shared team from python3, over XQ-sim serving the simulated board with two
cores that see one memory, as one SoC (one target) and as two SoCs (a target each): while the
team stands, the member lists the leader's breakpoint on demo_tick (its address from nm) and
reads the program's instruction there (the word mips-linux-gnu-objcopy writes out of the ELF)
where the probe reads the SDBBP; on two SoCs the member's run stops there as a software break on
the leader's breakpoint. Once DeleteTeam("all") has deleted the teams, on the probe as ListTeams
reads them and in XQ, a breakpoint the leader makes is the leader's alone. A member's own
breakpoints, made before or in the team, are its own again after it. A team that is not shared
links its threads on one target until it is deleted."""
import struct
import time
import unittest

import XQscript
from xq_sim_fixture import EachBoard, core_address, elf_section, elf_symbols

# SDBBP: the fixed bits of the instruction word and their value.
SDBBP = (0xFC00003F, 0x7000003F)
HALT_WAIT = 60.0
IDCODES = (0x8A5C124F, 0x9A5C124F)


class TeamBoardSession:
    """One XQ session over the served board, and what the tests read back through it."""

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def listed(self, targets):
        """The addresses of the breakpoints each target lists."""
        xq = self.xq
        addresses = []
        for target in targets:
            xq.SelectTarget(target)
            rows = xq.GetBreakpointsRaw()
            column = rows[0].index("address")
            addresses.append([row[column] for row in rows[1:]])
        return addresses

    def halts(self):
        deadline = time.monotonic() + HALT_WAIT
        while time.monotonic() < deadline:
            self.xq.GetThreadStatus()
            if not self.xq.IsRunning():
                return True
            time.sleep(0.005)
        self.xq.Stop()
        return False

    def stopped_targets(self, board, socs):
        """The board's targets, all stopped, on as many SoCs as given."""
        xq = self.xq
        xq.EnableAllMemory(board.identifier)
        targets = xq.AddTarget(board.identifier)
        self.assertEqual(len({target.split()[-1][:2] for target in targets}), socs)
        for target in targets:
            xq.SelectTarget(target)
            xq.Stop()
            self.assertFalse(xq.IsRunning())
        return targets

    def restore(self, targets, probe, address, words):
        """Clears every target's breakpoints and writes the program's words back from the
        address on."""
        for target in targets:
            self.xq.SelectTarget(target)
            self.xq.ClearAllBreakpoints()
        for index, word in enumerate(words):
            probe.WriteMemory(address + 4 * index, word)
        self.xq.Disconnect()

    @staticmethod
    def program_words(board, address, count):
        """The program's instruction words from the address on, as the ELF holds them."""
        text_address, text = elf_section(board.elf, ".text")
        offset = address - text_address
        order = ">" if board.endian == "big" else "<"
        return struct.unpack(order + "I" * count, text[offset:offset + 4 * count])


class XQTeamBreakpointsBoardTest(TeamBoardSession, EachBoard, unittest.TestCase):
    board_variants = ({"idcodes": IDCODES, "tap_items": ["cps=2", "memory=system"]},
                      {"idcodes": IDCODES, "tap_items": ["memory=system"]})

    def member_stops_on_the_leaders_breakpoint(self, leader, member, made, symbols):
        xq = self.xq
        xq.SelectTarget(leader)
        xq.WriteRegister("pc", core_address(symbols["_done"][0]))
        xq.SelectTarget(member)
        xq.WriteRegister("pc", core_address(symbols["main"][0]))
        self.assertTrue(xq.Run())
        self.assertTrue(self.halts())
        status = xq.GetThreadStatus()
        self.assertEqual(status[6], core_address(symbols["demo_tick"][0]), status)
        self.assertIn("SOFT-BREAK", status[4])
        identifier = xq.GetTriggeredBreakpointID()[0]
        self.assertEqual(identifier, member + made[len(leader):])

    def test_a_shared_teams_member_takes_the_leaders_breakpoints_until_all_teams_go(self):
        xq = self.xq
        for board in self.boards:
            socs = 2 if board.tap_items == ["memory=system"] else 1
            with self.subTest(socs=socs):
                symbols = elf_symbols(board.elf)
                tick = symbols["demo_tick"][0]
                word = self.program_words(board, tick, 1)[0]
                targets = self.stopped_targets(board, socs)
                probe = XQscript.XQtiny(board.identifier)
                try:
                    xq.CreateTeam(targets, True)
                    xq.SelectTarget(targets[0])
                    made = xq.CreateBreakpoint(0, tick)
                    self.assertEqual(probe.ReadMemory(tick, 4) & SDBBP[0], SDBBP[1])
                    self.assertEqual(self.listed(targets), [[tick], [tick]])
                    xq.SelectTarget(targets[1])
                    self.assertEqual(xq.ReadLong(tick), word)
                    if socs == 2:
                        self.member_stops_on_the_leaders_breakpoint(targets[0], targets[1], made,
                                                                    symbols)
                    xq.SelectTarget(targets[0])
                    xq.ClearBreakpoint(made)
                    self.assertEqual(self.listed(targets), [[], []])

                    xq.DeleteTeam("all")
                    self.assertEqual(xq.ListTeams(), {})
                    xq.SelectTarget(targets[0])
                    xq.CreateBreakpoint(0, tick)
                    self.assertEqual(self.listed(targets), [[tick], []])
                finally:
                    xq.SelectTarget(targets[0])
                    xq.ClearAllBreakpoints()
                    probe.WriteMemory(tick, word)
                    xq.Disconnect()


class XQTeamMemberBreakpointsBoardTest(TeamBoardSession, EachBoard, unittest.TestCase):
    """The breakpoints of a member of a shared team, from python3, over XQ-sim serving the simulated
    board with two cores that see one memory as two SoCs (a target each). The member makes one
    breakpoint on the second instruction of demo_tick (its address from nm) before the team;
    while the team stands, its CreateBreakpoint on demo_tick is accepted and the probe, read by
    a second client, holds the SDBBP there. Once DeleteTeam("all") has deleted the team, the
    member lists both under the names they were made with and the leader lists none; the
    member's run stops on each in turn as a software break on that name, and clearing them puts
    back the program's instructions (the words mips-linux-gnu-objcopy writes out of the ELF)."""
    board_variants = ({"idcodes": IDCODES, "tap_items": ["memory=system"]},)

    def stops_on(self, address, name):
        xq = self.xq
        self.assertTrue(xq.Run())
        self.assertTrue(self.halts())
        status = xq.GetThreadStatus()
        self.assertEqual(status[6], core_address(address), status)
        self.assertIn("SOFT-BREAK", status[4])
        self.assertEqual(xq.GetTriggeredBreakpointID()[0], name)

    def test_a_members_breakpoints_are_planted_in_the_team_and_its_own_after_it(self):
        xq = self.xq
        board = self.boards[0]
        symbols = elf_symbols(board.elf)
        tick = symbols["demo_tick"][0]
        second = tick + 4
        words = self.program_words(board, tick, 2)
        targets = self.stopped_targets(board, 2)
        leader, member = targets
        probe = XQscript.XQtiny(board.identifier)
        try:
            xq.SelectTarget(member)
            before = xq.CreateBreakpoint(0, second)
            xq.CreateTeam(targets, True)
            xq.SelectTarget(member)
            made = xq.CreateBreakpoint(0, tick)
            self.assertNotEqual(made, before)
            self.assertEqual(probe.ReadMemory(tick, 4) & SDBBP[0], SDBBP[1])
            xq.SelectTarget(member)
            self.assertEqual(xq.ReadLong(tick), words[0])

            xq.DeleteTeam("all")
            self.assertEqual(xq.ListTeams(), {})
            self.assertEqual(self.listed(targets), [[], [second, tick]])
            for address in (tick, second):
                self.assertEqual(probe.ReadMemory(address, 4) & SDBBP[0], SDBBP[1])

            xq.SelectTarget(leader)
            xq.WriteRegister("pc", core_address(symbols["_done"][0]))
            xq.SelectTarget(member)
            xq.WriteRegister("pc", core_address(symbols["main"][0]))
            self.stops_on(tick, made)
            xq.ClearBreakpoint(made)
            self.assertEqual(probe.ReadMemory(tick, 4), words[0])
            self.stops_on(second, before)
            xq.ClearBreakpoint(before)
            self.assertEqual(self.listed(targets), [[], []])
            self.assertEqual(probe.ReadMemory(second, 4), words[1])
        finally:
            self.restore(targets, probe, tick, words)


class XQLinkedTeamBoardTest(TeamBoardSession, EachBoard, unittest.TestCase):
    """The breakpoints of a team that is not shared, from python3, over XQ-sim serving the
    simulated board with two cores that see one memory as one SoC (one target): the team links
    the two cores' threads, so a breakpoint the member makes on demo_tick (its address from nm) is
    listed by both and the probe, read by a second client, holds the SDBBP there. Deleting the
    team unlinks them: the member keeps the breakpoint, the leader no longer lists it, and a
    breakpoint the leader makes on the next instruction is the leader's alone. Clearing both puts
    back the program's instructions (the words mips-linux-gnu-objcopy writes out of the ELF)."""
    board_variants = ({"idcodes": IDCODES, "tap_items": ["cps=2", "memory=system"]},)

    def test_a_teams_linked_threads_list_each_others_breakpoints_until_it_goes(self):
        xq = self.xq
        board = self.boards[0]
        tick = elf_symbols(board.elf)["demo_tick"][0]
        second = tick + 4
        words = self.program_words(board, tick, 2)
        targets = self.stopped_targets(board, 1)
        leader, member = targets
        probe = XQscript.XQtiny(board.identifier)
        try:
            self.assertEqual(self.listed(targets), [[], []])
            team = xq.CreateTeam(targets)
            self.assertIn(team, xq.ListTeams())
            xq.SelectTarget(member)
            made = xq.CreateBreakpoint(0, tick)
            self.assertEqual(self.listed(targets), [[tick], [tick]])
            self.assertEqual(probe.ReadMemory(tick, 4) & SDBBP[0], SDBBP[1])

            xq.DeleteTeam(team)
            self.assertNotIn(team, xq.ListTeams())
            self.assertEqual(self.listed(targets), [[], [tick]])
            xq.SelectTarget(leader)
            own = xq.CreateBreakpoint(0, second)
            self.assertEqual(self.listed(targets), [[second], [tick]])
            self.assertEqual(probe.ReadMemory(second, 4) & SDBBP[0], SDBBP[1])

            xq.ClearBreakpoint(own)
            self.assertEqual(probe.ReadMemory(second, 4), words[1])
            xq.SelectTarget(member)
            xq.ClearBreakpoint(made)
            self.assertEqual(self.listed(targets), [[], []])
            self.assertEqual(probe.ReadMemory(tick, 4), words[0])
        finally:
            self.restore(targets, probe, tick, words)


if __name__ == "__main__":
    unittest.main()
