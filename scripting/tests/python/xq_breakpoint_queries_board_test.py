"""XQ's breakpoint queries, hardware trigger operations and initial target data over XQ-sim
serving the simulated board, from python3 with the deliverable module: the raw table and
its 44 columns, the supported mechanisms, which addresses breakpoints cover, the stop that no
breakpoint caused, the board's data triggers set from the script and read back from the
comparators by a second client of the probe, and the 15 keys a front end reads when it
attaches."""
import unittest

import XQscript
from xq_sim_fixture import BoardPerClass

COLUMNS = [
    "owner", "bpid", "address", "enabled", "type", "is_source", "location_expression",
    "range_type", "location_mask", "range_end_address", "overlay_area", "overlay",
    "breakpoint_condition", "condition_expression", "trigger", "count", "data_mask",
    "include_data_condition", "data_expression", "access_type", "access_size", "trigger_type",
    "trigger_action", "halt_execution", "message_box", "run_script", "script_file",
    "script_arguments", "prompt_for_script_arguments", "single_shot", "log", "log_expression",
    "create_idx", "complex_type", "tuple_id", "data_qualified_id", "primed_id",
    "available_tuples_ids", "available_qualified_ids", "available_primed_ids", "asid", "tc",
    "guest", "vpe"]

KEYS = [
    "startup_options", "cpu_info", "endian", "uses_linux_debug_stub", "has_statistical_profiler",
    "instr_sizes", "supported_isa_modes", "known_areas_isa_mode", "unknown_areas_isa_mode",
    "breakpoint_configuration", "supported_breakpoint_mechanisms",
    "supported_breakpoint_access_sizes", "stepping_methods", "program_file",
    "diagnostic_file_list"]

RAM = 0x80000100


def message_of(error):
    return str(error).split(" in parameter '")[0]


class XQBreakpointQueriesBoardTest(BoardPerClass, unittest.TestCase):
    # Behind a BusBlaster, a probe whose cores' comparators the thread programs.
    board_options = {"kind": "BusBlaster"}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.target = self.xq.AddTarget(self.board.identifier)[0]

    def tearDown(self):
        self.xq.Disconnect()

    def test_raw_table_without_breakpoints_is_its_header(self):
        self.assertEqual(self.xq.GetBreakpointsRaw(), [COLUMNS])

    def test_supported_breakpoints_and_configuration(self):
        xq = self.xq
        supported = xq.GetSupportedBreakpoints()
        self.assertEqual([pair[0] for pair in supported], [1, 2, 3, 4])
        for kind, mechanisms in supported:
            self.assertEqual(mechanisms, sorted(mechanisms))
            self.assertTrue(set(mechanisms) <= {0, 1, 2}, mechanisms)
        configuration = xq.GetBreakpointConfiguration()
        self.assertEqual(configuration[0], ["valid_bits", "valid_mask", "valid_options",
                                            "user_defined", "supports_range_mask",
                                            "resources_count", "capabilities"])
        self.assertEqual([len(row) for row in configuration], [7, 7, 7])

    def test_affected_data_without_breakpoints(self):
        xq = self.xq
        self.assertEqual(xq.GetBreakpointAffectedData(RAM, RAM, 1), [])
        self.assertEqual(xq.GetBreakpointAffectedData(RAM, RAM + 3, 1), ["", "", "", ""])
        self.assertEqual(xq.GetBreakpointAffectedData(RAM, RAM + 2, 2, False, True),
                         ["", "", ""])
        # An end before the start gives nothing.
        self.assertEqual(xq.GetBreakpointAffectedData(RAM + 8, RAM, 0), [])
        self.assertEqual(xq.IsBreakpointAtAddress(RAM, 1), "")
        self.assertEqual(xq.IsBreakpointAtAddress(RAM, 2, True), "")
        self.assertEqual(xq.GetBreakpointAffectedDataForAddresses([]), [])
        self.assertEqual(xq.GetBreakpointAffectedDataForAddresses([RAM, RAM + 4], 9),
                         [[], []])

    def test_stops_without_a_breakpoint_or_trigger(self):
        xq = self.xq
        identifier, count = xq.GetTriggeredBreakpointID()
        self.assertTrue(identifier.endswith("b0"), identifier)
        self.assertEqual(count, 0)
        self.assertEqual(xq.GetTriggeredTrigger(), [0, -1])

    def test_trigger_objects_are_refused_where_the_core_has_no_trigger(self):
        xq = self.xq
        count = (self.register("ejtag_dbs") >> 24) & 0xF
        self.assertGreater(count, 0)
        instructions = (self.register("ejtag_ibs") >> 24) & 0xF
        self.assertGreater(instructions, 0)
        # Each comparator has its trigger: past the last of each kind, and of a kind the core
        # does not have, there is none.
        for trigger_type, index in ((0, instructions), (2, 0), (0, -1), (1, -1), (1, count)):
            with self.subTest(trigger_type=trigger_type, index=index):
                with self.assertRaises(XQscript.InvalidArgError) as caught:
                    xq.GetMipsTrigger(trigger_type, index)
                self.assertEqual(message_of(caught.exception), "Invalid type or index")
        self.assertIsNone(xq.ApplyMipsTrigger(None))
        self.assertIsNone(xq.EnableTrigger(None, True))

    def register(self, name):
        # Read past XQ, by a second client of the probe.
        return XQscript.XQtiny(self.board.identifier).ReadRegister(name)

    def test_a_data_trigger_set_by_a_script_reaches_its_comparator(self):
        xq = self.xq
        trigger = xq.GetMipsTrigger(1, 0)
        other = xq.GetMipsTrigger(1, 0)
        trigger.setAddrOffset(RAM)
        trigger.setAddrMask(0x3)
        trigger.setCycle(2)
        trigger.setDataValue(0x1234)
        trigger.setAsid(0x1AB)
        trigger.setTc(5)
        trigger.setTcUsed(True)
        # Both objects are the one comparator's trigger.
        self.assertEqual(other.getAddrOffset(), RAM)
        self.assertEqual(other.getAsid(), 0xAB)
        self.assertEqual(other.getCycle(), 0)
        # Nothing reaches the core before the trigger is applied.
        self.assertEqual(self.register("ejtag_dba0"), 0)
        xq.ApplyMipsTrigger(trigger)
        self.assertEqual(self.register("ejtag_dba0"), RAM)
        self.assertEqual(self.register("ejtag_dbm0"), 0x3)
        self.assertEqual(self.register("ejtag_dbv0"), 0x1234)
        self.assertEqual(self.register("ejtag_dbasid0") & 0xFF, 0xAB)
        control = self.register("ejtag_dbc0")
        self.assertEqual(control & 0x3000, 0x1000)
        self.assertEqual(control & 0xFFC00000, 0x05400000)
        xq.EnableTrigger(other, True)
        self.assertEqual(self.register("ejtag_dbc0") & 0x5, 0x1)
        self.assertTrue(trigger.isEnable())
        xq.EnableTrigger(trigger, False)
        self.assertEqual(self.register("ejtag_dbc0") & 0x5, 0)
        self.assertEqual(self.register("ejtag_dba0"), RAM)

    def test_a_refused_cycle_leaves_the_comparator_matching_no_access(self):
        trigger = self.xq.GetMipsTrigger(1, 1)
        with self.assertRaises(XQscript.Error) as caught:
            trigger.setCycle(0)
        self.assertEqual(type(caught.exception), XQscript.Error)
        self.assertEqual(message_of(caught.exception),
                         "Invalid TriggerCycle for execution triggers")
        # The refused cycle leaves the comparator matching no access.
        self.xq.ApplyMipsTrigger(trigger)
        self.assertEqual(self.register("ejtag_dbc1") & 0x3000, 0x3000)

    def test_initial_data_has_its_fifteen_keys(self):
        keys, values = self.xq.InitialiseData()
        self.assertEqual(keys, KEYS)
        self.assertEqual(len(values), len(KEYS))
        data = dict(zip(keys, values))
        self.assertEqual(data["program_file"], "")
        self.assertIs(data["endian"], True)
        self.assertEqual(data["supported_isa_modes"][0], "auto")
        self.assertIn("mips32", data["supported_isa_modes"])
        self.assertEqual(data["breakpoint_configuration"], self.xq.GetBreakpointConfiguration())
        self.assertEqual(data["supported_breakpoint_mechanisms"],
                         self.xq.GetSupportedBreakpoints())
        self.assertEqual(data["stepping_methods"], self.xq.GetSteppingMethods())
        self.assertEqual(data["startup_options"], self.xq.GetStartupOptions())
        self.assertEqual(len(data["supported_breakpoint_access_sizes"]), 5)


if __name__ == "__main__":
    unittest.main()
