"""The exchanges with a probe that an XQ operation makes, counted by a proxy between XQ and the
board's XQ-sim (testing/counting_proxy): XQ connects to the proxy's port as it would to XQ-sim's,
and the proxy records the command of each reply that passes it, in order. Nothing else on the
machine reaches the proxy, so what other processes do meanwhile does not show in the record.

exchanges(proxy, operation) names each exchange by its command as the server's command table
names it (COMMAND_NAMES); CountingProxy(board.port) is a proxy in front of a board's XQ-sim, and
CountedBoards gives the boards of a test class one each.

counted(xq, identifier, operation) is the client's own account instead, its transaction log,
which the benchmarks read."""
import contextlib
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                os.pardir, "testing", "counting_proxy"))

from counting_proxy import CountingProxy  # noqa: E402

# The probe protocol's command numbers and names, as the server's command table has them.
COMMAND_NAMES = {
    0: "no_operation", 1: "connect", 2: "reset_probe", 3: "autodetect", 4: "probe_tdd",
    5: "load_tdd", 6: "read_probe_info", 8: "read_setting_list", 9: "read_setting",
    10: "write_setting", 11: "write_setting_list", 12: "get_xq_mode", 13: "enable_core",
    14: "read_diagnostic_file_list", 15: "read_diagnostic_file", 16: "jtag_scan", 32: "reset",
    33: "suspend", 34: "resume", 35: "inquiry", 36: "read_memory", 37: "write_memory",
    38: "read_memory_list", 39: "write_memory_list", 40: "read_mod_write", 41: "write_registers",
    42: "read_registers", 43: "read_context", 44: "write_context", 45: "read_channel",
    46: "write_channel", 47: "channel_status", 48: "read_system_config", 49: "read_soc_config",
    50: "read_core_config", 51: "cache_operation", 52: "get_tcs", 53: "get_tc_status",
    54: "read_tlb", 55: "write_tlb", 56: "bind_tc", 57: "flash_start", 58: "flash_data",
    59: "flash_end", 60: "reserved_60", 61: "reserved_61", 63: "dcl_setup_command_list",
    64: "dcl_run_now", 65: "dcl_remove_command_list", 66: "dcl_attach_command_list",
    67: "dcl_detach_command_list", 68: "dcl_setup_timed_event", 69: "dcl_remove_event",
    70: "dcl_flush_all", 71: "reset_event_history", 80: "configure_trace", 81: "poll_trace",
    82: "trace_count", 89: "remote_breakpoint", 90: "create_team", 91: "delete_team",
    92: "list_teams", 93: "read_cache", 94: "write_cache", 95: "read_mod_write_registers",
    96: "flash_device_configure", 97: "flash_device_list", 98: "flash_device_settings",
    99: "flash_device_remove", 100: "flash_device_command",
}


def command_name(command):
    name = COMMAND_NAMES.get(command)
    if name is None:
        raise AssertionError("a reply to command %d, which the server's table has not" % command)
    return name


def add_target(xq, proxy):
    """XQ's targets of the probe behind the proxy, XQ connected through it (the probe gives its own
    identifier, so the targets read as the board's)."""
    return xq.AddTarget(proxy.identifier, proxy.options())


def halted_through(xq, board, proxy):
    """Connects XQ to the board's probe through the proxy, with the whole address space open
    (XQ-sim is a hardware probe: its default memory map is the boot page alone), and halts the
    core; the core's identifier."""
    xq.EnableAllMemory(board.identifier)
    thread = add_target(xq, proxy)[0]
    xq.Stop()
    if xq.IsRunning():
        raise AssertionError("the core of %s did not halt" % board.identifier)
    return thread


@contextlib.contextmanager
def counted_board(elf, description, endian="big", core="mips32", tap_items=()):
    """A simulated board running the ELF, and XQ connected to its probe through a counting proxy
    under the board description file, the core halted: yields (xq, proxy, board)."""
    import XQscript
    from xq_sim_fixture import SimulatedBoard
    board = SimulatedBoard(endian=endian, core=core, tap_items=tap_items)
    board.elf = elf
    with board, CountingProxy(board.port) as proxy:
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        xq.SetZIZSettings(board.identifier, True, [description])
        try:
            add_target(xq, proxy)
            xq.Stop()
            yield xq, proxy, board
        finally:
            xq.SetZIZSettings(board.identifier, False, [])
            xq.Disconnect()


def exchanges(proxy, operation):
    """The names of the exchanges that operation() makes through the proxy, one per reply, in
    the order the replies came."""
    before = len(proxy.replies())
    operation()
    return [command_name(command) for command in proxy.replies()[before:]]


class CountedBoards:
    """A test-case mixin before EachBoard or BoardPerClass (xq_sim_fixture): a counting proxy in
    front of each of the class's boards (cls.boards, or cls.board), started with them, in
    self.proxies; add_target(board) connects self.xq to the board's probe through its proxy and
    exchanges(board, operation) names what operation() exchanged through it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.proxies = {}
        try:
            for board in getattr(cls, "boards", None) or [cls.board]:
                cls.proxies[board] = CountingProxy(board.port).start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            for proxy in getattr(cls, "proxies", {}).values():
                proxy.stop()
        finally:
            super().tearDownClass()

    def add_target(self, board):
        return add_target(self.xq, self.proxies[board])

    def exchanges(self, board, operation):
        return exchanges(self.proxies[board], operation)


# The transaction log: every exchange of the process's clients, of every probe, in a tail that
# the processes of the machine share. A write of the probe's log level, unchanged, marks it
# before and after the operation.
MARKS = ("read_setting", "write_setting")


def logged(log, identifier):
    """The names of the exchanges with the probe `identifier` that the transaction log text
    records between its last two writes of a probe setting, in order. A reply line stands for one
    exchange; a folded run of identical ones ("name -> repeated N times") for N more. Lines of
    other probes (other processes share the log) are left out."""
    reply = re.compile(r"^\S+ \[%s [^\]]*\] (\w+) -> (?:repeated (\d+) times)?"
                       % re.escape(identifier))
    names = []
    for line in log.splitlines():
        match = reply.match(line)
        if match:
            names.extend([match.group(1)] * int(match.group(2) or 1))
    marks = [n for n, name in enumerate(names) if name in MARKS]
    # The second mark's exchanges end the text; the operation's come after the first mark's.
    while names and names[-1] in MARKS:
        names.pop()
    earlier = [n for n, name in enumerate(names) if name in MARKS]
    if len(marks) == len(earlier) or not earlier:
        raise AssertionError("the transaction log holds no marks around the exchanges")
    return names[earlier[-1] + 1:]


def counted(xq, identifier, operation):
    """The exchanges with the probe `identifier` that operation() makes through xq, as the
    transaction log records them (and ends any folded run of exchanges before and after it)."""
    level = xq.ReadXQSetting("log level")[0]
    xq.WriteXQSetting("log level", level)
    operation()
    xq.WriteXQSetting("log level", level)
    return logged(xq.GetCommsDiagnosticLog(), identifier)
