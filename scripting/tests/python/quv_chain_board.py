"""A Quv system on the chain model behind XQ-sim: the chain server serves one Quv tap (a Jov DSP
core behind a Korva debug port that names a Quv core in its plug-and-play register) on its
socket TAP, and XQ-sim drives it as it drives the MIPS board. The chain server prints the
system's state on request, the second path through which tests read back what a script did.
"""
import os
import queue
import subprocess
import time

import XQscript
from program_environment import program_environment
from xq_sim_fixture import START_LIMIT, SimulatedBoard, _read_until, build_directory

# The Quv version of each generation of the chain's Quv system.
VERSIONS = {1: 220, 2: 230, 3: 310, 4: 320, 5: 330, 6: 420, 7: 450, 8: 510, 9: 520}


def chain_server_program():
    return os.path.join(build_directory(), "testing", "jtag_chain", "jtag_chain_server")


class ChainServerBoard(SimulatedBoard):
    """XQ-sim over the chain server serving one tap of the description (its --tap argument),
    which the subclass sets; the server's output lines are kept for the subclass to read."""

    description = None

    def _start_board(self):
        self._board = subprocess.Popen(
            [chain_server_program(), "--port", "0", "--tap", self.description],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=program_environment())
        self._board_lines = queue.Queue()
        found, drain = _read_until(self._board, rb"ready (\d+)\n", "the chain server",
                                   self._board_lines)
        self._drains.append(drain)
        return int(found.group(1))

    def ask(self, request, answer_prefix, what):
        """Sends the request line and answers the last line starting with answer_prefix that the
        server prints before its "done" line; what names the answer in the error."""
        self._board.stdin.write(request.encode() + b"\n")
        self._board.stdin.flush()
        end = time.monotonic() + START_LIMIT
        found = None
        while True:
            try:
                line = self._board_lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                raise RuntimeError("the chain server did not tell " + what) from None
            if line.startswith(answer_prefix):
                found = line
            elif line == "done " + request:
                return found


class KorvaChainBoard(ChainServerBoard):
    """XQ-sim over a chain server that serves one Korva debug port whose plug-and-play register
    names the core pnp (4 a Korva 2.1, 5 a Zib), clocked, on line and out of reset, its thread 0 a
    general thread stopped at reset; registers: (unit, index, value) of the core registers thread
    0 starts with."""

    def __init__(self, pnp, registers=(), kind="XQ-ext"):
        super().__init__(kind=kind)
        items = ["korva", "pnp=%d" % pnp, "corestatus=3", "cap=0:12",
                 "mem=0x0:0xA1000001", "mem=0x4:0xA300FFFF"]
        for unit, index, value in registers:
            items.append("reg=0:%d:%d:0x%x" % (unit, index, value))
        self.description = ",".join(items)


def on_stopped_thread(test, board, check):
    """check(xq) with an XQ connected to the started board's first thread, stopped, for the
    test case; the XQ disconnects and the board stops afterwards. The XQ lives only for the
    check: an XQ let go later takes the next one's targets with it."""
    xq = XQscript.CreateXQ()
    try:
        xq.Disconnect()
        test.assertTrue(xq.AddTarget(board.identifier), xq.GetScanTargetLog(board.identifier))
        if xq.IsRunning():
            xq.Stop()
        check(xq)
    finally:
        xq.Disconnect()
        board.stop()


class QuvChainBoard(ChainServerBoard):
    """generation: 1 to 9 (VERSIONS); pc: the code word the Jov starts at; code: code word
    number -> (W0, W1, W2) in target order; items: further items of the tap's description."""

    def __init__(self, generation, pc=0, code=None, items=(), kind="XQ-ext"):
        super().__init__(kind=kind)
        self.generation = generation
        self.version = VERSIONS[generation]
        description = ["quv", "generation=%d" % generation, "pnp=3", "corestatus=3",
                       "pc=%d" % pc]
        for number, words in sorted((code or {}).items()):
            description.append("code=%d:%s" % (number, ":".join("0x%x" % w for w in words)))
        self.description = ",".join(description + list(items))

    def state(self):
        """The Quv system's state as the chain model holds it: pc, running, reason, steps,
        regreads (the reads of the banks' data registers so far), bp0 to bp3, a0 to a15 (raw
        data words of bank A), stackuse (the call stack's status word), stackra0 to stackra7,
        stackarg0 to stackarg7, stackst0 to stackst7 (the call stack's slots) as numbers, code0 to
        code15 as (W0, W1, W2)."""
        found = self.ask("quv", "quv ", "its state")
        state = {}
        for item in found.split()[2:]:
            key, value = item.split("=")
            if key.startswith("code"):
                state[key] = tuple(int(word, 0) for word in value.split(":"))
            else:
                state[key] = int(value, 0)
        return state

    def power_cycle(self):
        """Returns the Quv system to the state its description gave, as switching the board off
        and on would, while XQ-sim keeps serving it."""
        self.control("quv power-cycle")
