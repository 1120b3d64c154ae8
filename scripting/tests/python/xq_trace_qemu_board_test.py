"""A free run of the board's demo with trace on, read from python3 with the deliverable module over
XQ-sim behind a BusBlaster, in both byte orders, the core's trace control block holding 1024
words: the 1000 words read are the newest the block kept, in order, as the board's executed-PC
log has them; from the first entry to demo_tick on they are the steps qemu-mips takes running
the same code built for Linux under -singlestep; and they come in two requests for the trace
memory, of 512 and 488 words, as the lengths of the replies a counting proxy between XQ and
XQ-sim passes show."""
import struct
import time
import unittest

import XQscript
from probe_exchanges import CountedBoards, command_name
from xq_mips_run_control_test import qemu_steps, symbolic
from xq_sim_fixture import EachByteOrder, elf_symbols, halts

WORDS = 1000
# TCBCONFIG: revision 1, on-chip, size code 5: 8 KiB, 1024 words.
TCB_CONFIG = 0x000A0021
BUFFER_WORDS = 1024


class XQTraceAgainstQemuBoardTest(CountedBoards, EachByteOrder, unittest.TestCase):
    board_arguments = {"kind": "BusBlaster", "tap_items": ["tcb=0x%08X" % TCB_CONFIG]}

    def replies(self, board, operation):
        """(command name, total length) of each reply that operation() brought through the
        board's proxy, in order."""
        proxy = self.proxies[board]
        before = len(proxy.reply_sizes())
        operation()
        return [(command_name(command), size) for command, size in proxy.reply_sizes()[before:]]

    def traced_read(self, xq, board):
        """The words of ReadTrace(WORDS) as (sequence, pc), and the replies that brought them."""
        data = []
        replies = self.replies(board, lambda: data.append(bytes(xq.ReadTrace(WORDS))))
        data = data[0]
        self.assertEqual(len(data), 8 * WORDS)
        words = []
        for k in range(WORDS):
            if board.endian == "big":
                # A big-endian core's words keep their halves in its order: the sequence first.
                sequence, pc = struct.unpack_from("<II", data, 8 * k)
            else:
                word = struct.unpack_from("<Q", data, 8 * k)[0]
                sequence, pc = word >> 32, word & 0xFFFFFFFF
            words.append((sequence, pc))
        return words, replies

    def test_a_free_run_reads_back_as_the_log_and_as_qemu_steps(self):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                xq = self.xq = XQscript.CreateXQ()
                xq.Disconnect()
                xq.EnableAllMemory(board.identifier)
                self.add_target(board)
                xq.Stop()
                tick = elf_symbols(board.elf)["demo_tick"][0]
                self.assertIsNone(xq.RunToAddress(tick))
                self.assertTrue(halts(xq))
                configuration = xq.GetTraceSupport().getTcbRev1()
                self.assertEqual(configuration.getTcbRev(), 1)
                configuration.setEnableTrace(True)
                xq.SetTraceConfig(configuration)
                xq.StartTrace()
                xq.Run()
                # Far more steps than the block holds: it keeps the newest 1024.
                deadline = time.monotonic() + 30
                while True:
                    first, log = board.executed_log()
                    if len(log) >= 4 * BUFFER_WORDS or time.monotonic() > deadline:
                        break
                    time.sleep(0.05)
                xq.Stop()
                self.assertTrue(halts(xq))
                xq.StopTrace()
                self.assertEqual(xq.NumTraceEntries(), BUFFER_WORDS)
                first, log = board.executed_log()
                self.assertGreater(len(log), BUFFER_WORDS)
                # What a read_memory reply holds beside the data: that of a one-word read less
                # its four bytes.
                one = [size for name, size in
                       self.replies(board, lambda: xq.ReadMemoryBlock(tick, 1, 4))
                       if name == "read_memory"]
                self.assertEqual(len(one), 1)
                besides = one[0] - 4
                words, replies = self.traced_read(xq, board)
                # The trace memory comes in two replies, of 512 and 488 words, last.
                self.assertEqual(replies[-2:], [("read_memory", besides + 512 * 8),
                                                ("read_memory", besides + 488 * 8)])
                # Each read before them, of a register of the block, moves four bytes.
                registers = [size for name, size in replies[:-2] if name == "read_memory"]
                self.assertEqual(registers, [besides + 4] * len(registers))
                self.assertGreater(len(registers), 0)
                sequences = [sequence for sequence, _ in words]
                pcs = [pc for _, pc in words]
                # The oldest word kept first, then each step in order.
                oldest = first + len(log) - BUFFER_WORDS
                self.assertEqual(sequences, list(range(oldest, oldest + WORDS)))
                self.assertEqual(pcs, log[oldest - first:oldest - first + WORDS])
                symbols = elf_symbols(board.elf)
                steps = [symbolic(symbols, pc) for pc in pcs]
                entry = steps.index(("demo_tick", 0))
                self.assertLess(entry, 100)
                self.assertEqual(steps[entry:],
                                 qemu_steps(board.endian, WORDS - entry - 1, isa_bit=True))
                xq.SetTraceConfig([0x443D, 0, 0, 0, 0x70004, 0, 0, 0, 0, 0])
                xq.Disconnect()


if __name__ == "__main__":
    unittest.main()
