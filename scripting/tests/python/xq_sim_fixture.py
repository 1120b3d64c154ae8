"""The simulated MIPS board served by XQ-sim, started as the main command starts them.

The board program serves a JTAG chain of MIPS32 cores (each its own TAP, so each a SoC of the
detected board) on a socket; XQ-sim drives that chain through its socket TAP and publishes
itself in this host's service registry under the identifier it is given, which is how a script
reaches it: XQscript.XQtiny(board.identifier).

XQ_SIM names the built XQ-sim; the board program and its demo programs are found in the same
build tree. Both processes end with the fixture (the board also when its standard input closes).

A board may instead sit behind an FTDI probe: XQ-sim then loads the stand-in libusb of the same
build tree in place of the real one, whose FTDI chip clocks the board's cores inside XQ-sim's own
process, and drives it as it drives a BusBlaster.
"""
import atexit
import contextlib
import getpass
import itertools
import os
import queue
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

# The script's own settings (each probe's package choices, the client's stored options) stay in a
# folder of this test process, not in the user's configuration: every board of every test run
# has an identifier of its own, so a shared file would gain sections without end, and every
# settings read and write of the tests after it (and of the user's own scripts) would parse them
# all again. A test or caller that names a configuration keeps it.
if not os.environ.get("ZELKIN_USER_CONFIG"):
    _script_config = tempfile.mkdtemp(prefix="xq_script_config_")
    atexit.register(shutil.rmtree, _script_config, True)
    os.environ["ZELKIN_USER_CONFIG"] = _script_config

import XQscript  # noqa: E402
from program_environment import program_environment  # noqa: E402

# How long a starting process may take to say it is ready before the fixture gives up on it.
START_LIMIT = 60.0

# The refusal of a text where a method takes raw data (bytes, a byte buffer or byte values).
RAW_DATA_REFUSED = "Raw data must be bytes, a byte buffer or a list of byte values, not a string"
# A distinct identifier per board within this process, and across concurrent test processes.
_serials = itertools.count(1)


def build_directory():
    return os.path.dirname(os.path.dirname(os.path.abspath(os.environ["XQ_SIM"])))


def xq_sim_program():
    return os.environ["XQ_SIM"]


def board_program():
    return os.path.join(build_directory(), "testing", "mips_board", "mips_board")


def fake_libusb_folder():
    """The folder of the stand-in libusb, which a program loads through LD_LIBRARY_PATH."""
    return os.path.join(build_directory(), "testing", "fake_libusb", "lib")


# The FTDI probe as XQ-sim finds it on the stand-in's bus, and its pins: those of a BusBlaster,
# except that DINT starts low (the BusBlaster profile raises it, which would take the core into
# debug mode before XQ-sim first looks at it).
FTDI_PROBE = "busblaster:Dual RS232-HS-FT000001"
FTDI_LAYOUT = ("init=0x0f48 0x0ffb, ntrst=0x0100 !0x0c00, nsrst=0x0200 !0x0c00, "
               "dint=!0x0040")


def program_elf(name, endian):
    """A board program ("demo", "fdc_echo", ...) as the build made it for the byte order ("big"
    or "little")."""
    suffix = "be" if endian == "big" else "le"
    return os.path.join(build_directory(), "testing", "mips_board", "programs",
                        "mips_board_%s_%s.elf" % (name, suffix))


def elf_symbols(elf):
    """The symbols of a board program's ELF as the MIPS nm reads them: name to (address as the
    32-bit cores see it, size), the size 0 where nm gives none."""
    listing = subprocess.run(["mips-linux-gnu-nm", "-S", elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    symbols = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4:
            symbols[fields[3]] = (int(fields[0], 16) & 0xFFFFFFFF, int(fields[1], 16))
        elif len(fields) == 3:
            symbols[fields[2]] = (int(fields[0], 16) & 0xFFFFFFFF, 0)
    return symbols


def elf_section(elf, name):
    """The section's address and contents as the MIPS objcopy and readelf give them."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "section.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", name, elf, out],
                       check=True, env=program_environment())
        with open(out, "rb") as f:
            contents = f.read()
    listing = subprocess.run(["mips-linux-gnu-readelf", "-SW", elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    for line in listing.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 3 and fields[1] == name:
            return int(fields[3], 16), contents
    raise LookupError(name)


def halted_core(xq, identifier, description=None):
    """Connects XQ to the board's probe with the whole address space open (XQ-sim is a hardware
    probe: its default memory map is the boot page alone), or with the memory map of the board
    description file when one is given, and its core halted; the core's identifier."""
    if description is None:
        xq.EnableAllMemory(identifier)
    else:
        xq.SetZIZSettings(identifier, True, [description])
    thread = xq.AddTarget(identifier)[0]
    xq.Stop()
    if xq.IsRunning():
        raise AssertionError("the core of %s did not halt" % identifier)
    return thread


def on_halted_board(endian, core, elf, check, tap_items=(), description=None):
    """Starts a simulated board ("big" or "little", the core's name, further items of its core's
    description) with the ELF, connects XQ to its halted core (under the board description file
    when one is given) and answers what check(xq, the board's identifier) answers; the XQ object
    ends with the board, before another board's XQ connects."""
    import XQscript
    board = SimulatedBoard(endian=endian, core=core, tap_items=tap_items)
    board.elf = elf
    with board:
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            halted_core(xq, board.identifier, description)
            return check(xq, board.identifier)
        finally:
            if description is not None:
                xq.SetZIZSettings(board.identifier, False, [])
            xq.Disconnect()


def marker_line(source, marker):
    """The number of the source's line marked "line:<marker> "."""
    with open(source) as text:
        for number, line in enumerate(text, 1):
            if "line:%s " % marker in line:
                return number
    raise AssertionError("no line of %s is marked %s" % (source, marker))


def program64_elf(name, endian):
    """A 64-bit board program ("dbu_counter", ...) as the build made it for the byte order."""
    suffix = "be" if endian == "big" else "le"
    return os.path.join(build_directory(), "testing", "mips_board", "board_programs64",
                        "mips64_%s_%s.elf" % (name, suffix))


def on_mips64_board(elf, endian, check):
    """Calls check(xq) with an XQ whose target is the board's MIPS64 core in the byte order
    ("big" or "little"), stopped, with the 64-bit program loaded by LoadProgramFile. The XQ goes
    with the call: deleting an XQ disconnects every probe, a later board's too."""
    board = SimulatedBoard(endian=endian, core="mips64")
    with board:
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        try:
            xq.EnableAllMemory(board.identifier)
            xq.AddTarget(board.identifier)
            xq.Stop()
            xq.LoadProgramFile(elf)
            check(xq)
        finally:
            xq.Disconnect()


def demo_elf(endian):
    """The board's demo program as the build made it for the byte order ("big" or "little")."""
    return program_elf("demo", endian)


# The event of a child record that announces a new thread, with the thread's name.
THREAD_APPEARED = 15


def announced_names(status):
    """{thread identifier: the name its announcement gave} from a GetThreadStatus record's child
    records."""
    names = {}
    for identifier, record in zip(status[5], status[11]):
        for event in record[10]:
            if event[0] == THREAD_APPEARED:
                names[identifier] = event[2]
    return names


def halts(xq, seconds=60):
    """Whether the selected core comes to a halt on its own within the seconds."""
    deadline = time.monotonic() + seconds
    while xq.IsRunning() and time.monotonic() < deadline:
        time.sleep(0.01)
    return not xq.IsRunning()


def traced_run(xq, board, count, seconds=30):
    """The board's demo run from demo_tick with trace on, the core halted again afterwards: the
    first count PCs of the board's executed-PC log, or fewer when the time ran out."""
    tick = elf_symbols(board.elf)["demo_tick"][0]
    if xq.RunToAddress(tick) is not None or not halts(xq):
        raise AssertionError("the demo does not reach demo_tick")
    configuration = xq.GetTraceSupport().getTcbRev1()
    configuration.setEnableTrace(True)
    xq.SetTraceConfig(configuration)
    xq.StartTrace()
    xq.Run()
    deadline = time.monotonic() + seconds
    while len(board.executed_log()[1]) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    xq.Stop()
    if not halts(xq):
        raise AssertionError("the core does not halt")
    xq.StopTrace()
    return board.executed_log()[1][:count]


@contextlib.contextmanager
def traced_target(board, count, prefix):
    """A new connection to the board, all memory enabled and its target added, after a traced
    run of the demo (traced_run): yields the connection, the target, the run's PCs and a scratch
    folder; disconnects and removes the folder afterwards."""
    xq = XQscript.CreateXQ()
    xq.Disconnect()
    scratch = tempfile.mkdtemp(prefix=prefix)
    try:
        xq.EnableAllMemory(board.identifier)
        target = xq.AddTarget(board.identifier)[0]
        xq.Stop()
        yield xq, target, traced_run(xq, board, count), scratch
    finally:
        xq.Disconnect()
        shutil.rmtree(scratch)


def on_each_traced_board(case, count, prefix, check):
    """Runs check(board, xq, target, log, scratch) for each board of the test case, as a subtest,
    over traced_target; a board's connection goes before the next board's is made."""
    for board in case.boards:
        with case.subTest(endian=board.endian):
            with traced_target(board, count, prefix) as (xq, target, log, scratch):
                check(board, xq, target, log, scratch)
            del xq


class LoadMessages:
    """A progress object that keeps the messages of a load and lets it run to its end."""

    def __init__(self):
        self.messages = []

    def should_continue(self):
        return True

    def set_percentage(self, percentage):
        pass

    def set_bin_percentage(self, percentage):
        pass

    def add_message(self, message):
        self.messages.append(message)

    def enable_progress(self, enable):
        pass

    def enable_bin_progress(self, enable):
        pass


def message_of(error):
    """An XQscript error's message without the parameter that it names."""
    return str(error).split(" in parameter '")[0]


# The board's RAM (16 MiB from physical 0, through kseg0 as the 64-bit threads address it) and
# its boot page.
RAM_START, RAM_END = 0xFFFFFFFF80000000, 0xFFFFFFFF80FFFFFF
BOOT_START, BOOT_END = 0xFFFFFFFFBFC00000, 0xFFFFFFFFBFC00FFF


def cacheable_ram_description(width):
    """The text of a board description file for the board's core: its RAM, read and written,
    cacheable, and its boot page, read-only, each accessed `width` wide (the width element: "sw"
    16 bits, "sl" 32 bits)."""
    return """<?xml version="1.0"?>
<ioconfig>
<Processor N="board core">
  <mt N="Ram"><mtv>0</mtv>
    <mb N="ram"><s>0x%x</s><en>0x%x</en><rw/><%s/><cacheable/></mb>
    <mb N="boot"><s>0x%x</s><en>0x%x</en><ro/><%s/></mb>
  </mt>
</Processor>
</ioconfig>
""" % (RAM_START, RAM_END, width, BOOT_START, BOOT_END, width)


def core_address(address):
    """A 32-bit address of the board's MIPS32 core as its thread reports addresses: that core
    is served by the 64-bit MIPS thread class, whose addresses are 64-bit with a 32-bit address
    sign-extended (kseg0 0x80001000 reads 0xffffffff80001000)."""
    address &= 0xFFFFFFFF
    return address | 0xFFFFFFFF00000000 if address & 0x80000000 else address


def address_text(address):
    """An address as the messages of a target with 64-bit addressing print a number the script
    gave: the 64-bit value (a 32-bit number zero-extended), 16 lower-case digits."""
    return "0x%016x" % address


def _drain(stream):
    with stream:
        while stream.read(4096):
            pass


def _queue_lines(stream, lines, start):
    """Puts each line the child writes (after what was read already) into the queue."""
    with stream:
        pending = start
        while True:
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                lines.put(line.decode(errors="replace"))
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                return
            pending += chunk


def _read_until(process, pattern, what, lines=None):
    """Reads a child's output until the pattern shows; returns the match and the thread that
    reads what the child writes later, so that it never waits on a full pipe: it drops it, or
    with a queue of lines puts each line (those after the match included) into the queue."""
    output = b""
    end = time.monotonic() + START_LIMIT
    while time.monotonic() < end:
        found = re.search(pattern, output)
        if found:
            if lines is None:
                drain = threading.Thread(target=_drain, args=(process.stdout,), daemon=True)
            else:
                drain = threading.Thread(target=_queue_lines, daemon=True,
                                         args=(process.stdout, lines, output[found.end():]))
            drain.start()
            return found, drain
        ready, _, _ = select.select([process.stdout], [], [], end - time.monotonic())
        chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            break
        output += chunk
    raise RuntimeError("%s did not start: %s" % (what, output.decode(errors="replace")))


class SimulatedBoard:
    """A board of MIPS32 cores behind XQ-sim.

    idcodes: one TAP IDCODE per core, nearest TDO first; the board's SoCs follow this order.
    endian: "big" or "little", the byte order of every core (and of the demo program it runs).
    program: the board program every core runs ("demo" unless named).
    kind: the probe kind that XQ-sim's identifier names; "BusBlaster" and "XQ-sim" are the kinds
    that probe discovery lists from the host's service registry.
    tap_items: further "key=value" items of every core's description (for example "ejtag=5").
    core: "mips32", or "mips64" for 64-bit cores running a 64-bit board program (program then
    names one of those).
    probe: "socket", XQ-sim reaching the board program over the socket TAP, or "ftdi", the
    board's cores on the chain of the stand-in libusb's FTDI chip inside XQ-sim.
    server_arguments: more options of XQ-sim's command line (for example
    "-poll-interval=infinite").
    settings: lines of XQ-sim's settings for the probe (for example "core-settings=..."), each
    without its line end.
    """

    def __init__(self, idcodes=(0x8A5C124F,), endian="big", program="demo", kind="XQ-ext",
                 tap_items=(), core="mips32", probe="socket", server_arguments=(), settings=()):
        if probe not in ("socket", "ftdi"):
            raise ValueError("no such probe: %r" % (probe,))
        self.probe = probe
        self.idcodes = list(idcodes)
        self.tap_items = list(tap_items)
        self.core = core
        self.endian = endian
        self.server_arguments = list(server_arguments)
        self.settings = list(settings)
        self.identifier = "%s tiny-%d-%d" % (kind, os.getpid(), next(_serials))
        # A DBU cluster's VPs are 64-bit cores.
        self.elf = (program64_elf if core in ("mips64", "dbu") else program_elf)(program, endian)
        self._board = None
        self._server = None
        self._scratch = None
        self._drains = []

    def taps(self):
        return [",".join(["%s,endian=%s,idcode=0x%08x,elf=%s"
                          % (self.core, self.endian, code, self.elf)] + self.tap_items)
                for code in self.idcodes]

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        # XQ-sim admits its own user, whom it knows by USER; its settings stay in a scratch
        # directory. It serves one client after another until the fixture ends it.
        self._scratch = tempfile.mkdtemp(prefix="xq_sim_fixture_")
        environment = program_environment(USER=getpass.getuser(), HOME=self._scratch,
                                          ZELKIN_USER_CONFIG=self._scratch)
        # The board's cores settle at once after a reset: XQ-sim waits only what the reset
        # settings say.
        arguments = [xq_sim_program(), "-name=" + self.identifier, "-disconnect-latency=infinite",
                     "-settle-after-reset=false"]
        settings = list(self.settings)
        if self.probe == "ftdi":
            # The pin layout is a setting of the probe's own section, read from XQ-sim's file.
            sim = FTDI_PROBE
            settings.append("ftdi-layout=" + FTDI_LAYOUT)
            environment["LD_LIBRARY_PATH"] = fake_libusb_folder()
            environment["FAKE_LIBUSB_CHAIN"] = ";".join(self.taps())
        else:
            sim = "sockettap:127.0.0.1:%d" % self._start_board()
        if settings:
            ini_file = os.path.join(self._scratch, "xq.ini")
            with open(ini_file, "w") as ini:
                ini.write("[%s]\nsim=%s\n" % (self.identifier, sim))
                ini.writelines(line + "\n" for line in settings)
            arguments.append("-ini=" + ini_file)
        else:
            arguments.append("-sim=" + sim)
        arguments += self.server_arguments
        self._server = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, env=environment)
        found, drain = _read_until(self._server, rb"Listening on port (\d+)\n", "XQ-sim")
        self._drains.append(drain)
        self.port = int(found.group(1))
        self._await_identifier()

    def _start_board(self):
        """Starts the board program serving the chain; answers the port of its socket TAP."""
        arguments = [board_program(), "--port", "0", "--bitbang-port", "0"]
        for tap in self.taps():
            arguments += ["--tap", tap]
        self._board = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       env=program_environment())
        self._board_lines = queue.Queue()
        found, drain = _read_until(self._board, rb"ready (\d+)\nbitbang (\d+)\n", "the board",
                                   self._board_lines)
        self._drains.append(drain)
        self.bitbang_port = int(found.group(2))
        return int(found.group(1))

    def control(self, line):
        """Steers the board program with a line of its standard input ("drop START SIZE",
        "keep", "stall", "flow" ...) and waits until the board has taken it."""
        if self._board is None:
            raise RuntimeError("this board has no board program to steer")
        self._board.stdin.write((line + "\n").encode())
        self._board.stdin.flush()
        end = time.monotonic() + START_LIMIT
        while True:
            try:
                told = self._board_lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                raise RuntimeError("the board did not take %r" % line) from None
            if told == "done " + line:
                return

    def executed_log(self, position=0):
        """The executed-PC log the board keeps for the trace of the core at the chain position
        (its "executed" line): the sequence number of the first PC kept and the PCs, low 32 bits
        each: a trace word records only the low 32 bits of the PC (its other half is the
        sequence number), so the log is compared with what the trace read at that width."""
        folder = tempfile.mkdtemp(prefix="xq_executed_")
        path = os.path.join(folder, "executed.log")
        try:
            self.control("executed %d %s" % (position, path))
            with open(path) as log:
                lines = log.read().split()
        finally:
            if os.path.exists(path):
                os.remove(path)
            os.rmdir(folder)
        if not lines or lines[0] != "first":
            raise AssertionError("the board's log does not start with its first sequence: %r"
                                 % lines[:2])
        # At the trace word's width, as the traces that the log is compared with record them: a
        # trace word holds the PC's low 32 bits (a 64-bit core logs its whole PC).
        return int(lines[1], 16), [int(pc, 16) & 0xFFFFFFFF for pc in lines[2:]]

    def drop_stores(self, physical, size):
        """From now on the board's cores drop their stores to the physical range: each completes
        without changing memory."""
        self.control("drop 0x%x 0x%x" % (physical, size))

    def keep_stores(self):
        self.control("keep")

    def _await_identifier(self):
        """XQ-sim says it listens just before it publishes its identifier: a client that looks
        the identifier up at once may not find it yet. One that has connected has found it."""
        end = time.monotonic() + START_LIMIT
        while True:
            try:
                XQscript.XQtiny(self.identifier)
                return
            except XQscript.CommsDeviceNotFoundError:
                if time.monotonic() > end or self._server.poll() is not None:
                    raise

    def stop(self):
        for process in (self._server, self._board):
            if process is not None:
                if process.poll() is None:
                    process.kill()
                process.wait()
                if process.stdin is not None:
                    process.stdin.close()
        for drain in self._drains:
            drain.join()
        for process in (self._server, self._board):
            if process is not None and not process.stdout.closed:
                process.stdout.close()
        self._server = self._board = None
        self._drains = []
        if self._scratch is not None:
            shutil.rmtree(self._scratch, ignore_errors=True)
            self._scratch = None

    def freeze(self):
        """Stops XQ-sim where it is: requests reach its socket and wait there unread."""
        self._server.send_signal(signal.SIGSTOP)

    def thaw(self):
        self._server.send_signal(signal.SIGCONT)

    def unread_request_bytes(self):
        """The bytes that clients sent to XQ-sim and it has not read yet."""
        total = 0
        with open("/proc/net/tcp") as table:
            for row in list(table)[1:]:
                fields = row.split()
                local_port = int(fields[1].split(":")[1], 16)
                if local_port == self.port and fields[3] == "01":  # ESTABLISHED
                    total += int(fields[4].split(":")[1], 16)
        return total

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()



class EachBoard:
    """A mixin for a unittest.TestCase whose tests share boards started once for the whole
    class: one per entry of board_variants, each entry the arguments of board_class (a
    SimulatedBoard unless a class names another)."""

    board_variants = ()
    board_class = SimulatedBoard

    @classmethod
    def variants(cls):
        return cls.board_variants

    @classmethod
    def setUpClass(cls):
        cls.boards = []
        try:
            for arguments in cls.variants():
                cls.boards.append(cls.board_class(**arguments).start())
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for board in cls.boards:
            board.stop()


class EachByteOrder(EachBoard):
    """A mixin for a unittest.TestCase whose tests run against one board of each byte order,
    started once for the whole class."""

    board_arguments = {}

    @classmethod
    def variants(cls):
        return [dict(cls.board_arguments, endian=endian) for endian in ("big", "little")]

    def on_each_board(self, check):
        """Runs check(tiny, board) with a new connection to each board, as a subtest."""
        for board in self.boards:
            with self.subTest(endian=board.endian):
                check(XQscript.XQtiny(board.identifier), board)


class EachChannelBoard(EachByteOrder):
    """EachByteOrder with the Fast Debug Channel echo program on each board's core, and XQ-sim
    set to offer `channels` channels for the core (a setting it keeps after the client goes)."""

    board_arguments = {"program": "fdc_echo", "tap_items": ["ejtag=5"]}
    channels = 3

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            for board in cls.boards:
                tiny = XQscript.XQtiny(board.identifier)
                tiny.GetCoreCount()
                tiny.SetProbeSetting("max fdc channels", cls.channels, "core")
                del tiny
        except BaseException:
            cls.tearDownClass()
            raise


class BoardPerClass:
    """A test-case mixin: one board serves every test of the class. board_options are the
    SimulatedBoard arguments of the class; connect gives a new XQtiny on the board."""

    board_options = {}

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(**cls.board_options).start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def connect(self):
        return XQscript.XQtiny(self.board.identifier)


class TargetPerTest:
    """A test-case mixin: each test gets a new XQ, disconnected, with the first target of the
    probe that probe_identifier() names added as self.target; the test's end disconnects it and
    removes the probe's targets again unless keeps_targets is set."""

    probe = None
    keeps_targets = False

    def probe_identifier(self):
        return self.probe

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.target = self.xq.AddTarget(self.probe_identifier())[0]

    def tearDown(self):
        self.xq.Disconnect()
        if not self.keeps_targets:
            self.xq.RemoveTarget(self.probe_identifier())


class RealTimeTracePerTest(TargetPerTest):
    """A test-case mixin: as TargetPerTest, and self.trace is the target's real-time trace
    object, destroyed at the test's end unless the test destroyed it already."""

    def setUp(self):
        super().setUp()
        self.trace = self.xq.CreateRealTimeTrace()

    def tearDown(self):
        try:
            self.xq.DestroyRealTimeTrace(self.target)
        except XQscript.Error:
            pass
        super().tearDown()

    def assertKinds(self, value, kinds, what):
        """The value is a list whose elements are of the classes given, in order."""
        self.assertIsInstance(value, list, what)
        self.assertEqual([type(element) for element in value], kinds, (what, value))

    def assertSearchesFind(self, cases):
        """Each SampleSearch of the (operation, thread, task, sample, metric, expected) cases
        answers the expected row, its elements of the search row's kinds."""
        for operation, thread, task, sample, metric, expected in cases:
            with self.subTest(operation=operation, thread=thread, sample=sample):
                result = self.trace.SampleSearch(operation, thread, task, sample, metric)
                self.assertKinds(result, [int, int, int, int, str, int, str, int], "search")
                self.assertEqual(result, expected)

    def assertSearchesRefused(self, refused):
        """Each SampleSearch of the (arguments, text) pairs raises InvalidArgError with the
        text."""
        for arguments, text in refused:
            with self.subTest(arguments=arguments):
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    self.trace.SampleSearch(*arguments)
                self.assertEqual(message_of(raised.exception), text)


class BoardTargetPerTest(TargetPerTest, BoardPerClass):
    """A test-case mixin: one board serves every test of the class (as BoardPerClass), and each
    test gets a new XQ with the board's first target (as TargetPerTest)."""

    def probe_identifier(self):
        return self.board.identifier


class DebugDemoPerTest(BoardTargetPerTest):
    """A test-case mixin: as BoardTargetPerTest, with all memory enabled for the board's probe
    (XQ-sim's probe is hardware: its default memory map holds the boot vector page only) and the
    symbols of the demo program built with debug information loaded (the same code at the same
    addresses as the demo the board runs), its path self.elf; the test's end clears the
    breakpoints."""

    HALT_WAIT = 60.0

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.target = self.xq.AddTarget(self.board.identifier)[0]
        self.elf = program_elf("demo_debug", "big")
        self.xq.Stop()
        # Read the program file's symbols only.
        self.xq.LoadProgramFileEx(self.elf, True, 0x2)

    def tearDown(self):
        self.xq.ClearAllBreakpoints()
        super().tearDown()

    def halts(self):
        """Whether the core stops within HALT_WAIT seconds; it is stopped when it does not."""
        end = time.monotonic() + self.HALT_WAIT
        while self.xq.IsRunning():
            if time.monotonic() > end:
                self.xq.Stop()
                return False
            time.sleep(0.001)
        return True


class FakeTamselProbe:
    """The fake Tamsel probe program, steered by control lines; it tells each request it gets."""

    def __init__(self, *arguments):
        program = os.path.join(build_directory(), "testing", "fake_tamsel_probe",
                               "fake_tamsel_probe")
        self.process = subprocess.Popen([program, *arguments], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1,
                                        env=program_environment())
        self.port = int(re.match(r"ready (\d+)", self.process.stdout.readline()).group(1))

    def stop(self):
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()

    def options(self):
        return {"tcp-port": str(self.port), "fake-ownership": "Tester@Lab.Example",
                "command-timeout": "5000", "tcp-connect-timeout": "20000",
                "udp-identify-retries": "0"}

    def control(self, line):
        """The lines the probe told before it accepted the control line."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        told = []
        while True:
            reply = self.process.stdout.readline().rstrip("\n")
            if reply == "ok " + line:
                return told
            if not reply or reply == "error " + line:
                raise AssertionError("control line %r: %r" % (line, reply))
            told.append(reply)

    def told(self, line, word):
        """The line starting with the word that the probe tells in answer to a control line."""
        return next(told for told in self.control(line) if told.split(" ")[0] == word)

    def requests(self):
        """The command ids of the requests since the last control line."""
        return [int(m.group(1)) for m in
                (re.match(r"request (\d+)", line) for line in self.control("sync")) if m]

    def flash_state(self):
        """(announced image size, image bytes received)."""
        size, data = re.match(r"flash (\d+) ?(\S*)$", self.told("flash-state", "flash")).groups()
        return int(size), b"" if data in ("", "-") else bytes.fromhex(data)


class BoardTargetWithFolder(BoardTargetPerTest):
    """As BoardTargetPerTest, with a scratch folder (self.folder) for each test, removed after
    it."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)
        super().tearDown()


def build_o32_program(folder, name, source, compiler, flags=()):
    """Writes the C source to <name>.c in the folder and builds <name>.elf there with the MIPS
    compiler: a freestanding o32 program without optimisation, entered at main, with the further
    flags given (the debug information's). The folder is the compiler's working directory, so
    that the source's headers beside it are found. Answers the ELF's path."""
    source_path = os.path.join(folder, name + ".c")
    with open(source_path, "w", encoding="utf-8") as out:
        out.write(source)
    elf = os.path.join(folder, name + ".elf")
    subprocess.run([compiler, "-mabi=32", "-march=mips32r2", "-O0", *flags, "-nostdlib",
                    "-ffreestanding", "-static", "-fno-pic", "-mno-abicalls", "-Wl,-e,main",
                    "-Wl,--build-id=none", "-o", elf, source_path],
                   check=True, cwd=folder, env=program_environment())
    return elf


class FreshXQPerTest:
    """A test-case mixin: each test gets a new XQ (self.xq), disconnected, and disconnects it at
    its end; halts() waits up to HALT_WAIT seconds for the target to stop."""

    HALT_WAIT = 60.0

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halts(self):
        """Whether the target is stopped within HALT_WAIT seconds."""
        deadline = time.monotonic() + self.HALT_WAIT
        while self.xq.IsRunning() and time.monotonic() < deadline:
            time.sleep(0.01)
        return not self.xq.IsRunning()
