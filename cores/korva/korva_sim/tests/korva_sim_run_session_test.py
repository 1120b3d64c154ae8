"""Korva processors of simulator targets running code end to end: XQ-sim serves the XQtiny
stand-in's Korva core, whose thread runs the chain's Korva core model, one variant per run. The
host loads small programs, runs, halts and steps the thread, stops it on a breakpoint, sees the
program's host calls (Ruv log, BIOS) served at their SWITCH words and the program behind a Ruv
trap with "korva-unwind-ruv" on and off, by raw frames over TCP. The model's instruction set
and state are the oracle.

Arguments: the XQ-sim program, the folder of the stand-in library, the LSan suppressions file.
"""

import os
import struct
import sys
import unittest

# The Korva session test brings the server, the host and the variants of these sessions.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva_sim_session_test as korva  # noqa: E402

session = korva.session
status = korva.status
error_text = korva.error_text
payload = korva.payload
register_request = korva.register_request
memory_request = korva.memory_request
THREAD_0 = korva.THREAD_0
LEAVE_RUNNING = korva.LEAVE_RUNNING
PC = korva.PC
D0_0 = 80
D1_0 = 112
A0_STACK_POINTER = 48

# The model's instructions.
def increment(register, amount):
    return 0xA1000000 | register << 16 | amount


def branch(words):
    return 0xA3000000 | (words & 0xFFFF)


BREAKPOINT = 0xA4000000
NOTHING = 0
RUV_LOG_CALL = 0xAFC10020
BIOS_CALL = 0xAFC30208
RUV_TRAP = 0xAFC20208

CODE = 0x08000000
DATA = 0x08001000
STACK = 0x08003000

# The inquiry's status codes.
RUNNING = 0
STOPPED = 1
SINGLE_STEPPED = 3
# The detail bits of the model's breakpoint stop, and of a thread showing a trap's program.
BREAKPOINT_STATUS = 0x34
INDIRECTED = 0x400
# Inquiries before a program that should have stopped is given up on; each inquiry lets the
# thread execute a few instructions.
INQUIRIES = 200

RUV_LOG_CHANNEL = 1
BIOS_CHANNEL = 3
BIOS_REQUEST = 3
PUT_CHARACTER = 2


def words(*values):
    return struct.pack("<%dI" % len(values), *values)


class RunControlHost(korva.KorvaHost):
    """The host's run control and program loading."""

    def write_registers(self, host, values):
        self.ok(host.command(41, register_request(list(values), list(values.values()))))

    def load(self, host, address, *program):
        self.ok(host.command(37, memory_request(address, len(program), words(*program))))

    def memory_words(self, host, address, count):
        data = payload(self.ok(host.command(36, memory_request(address, count))))
        return list(struct.unpack("<%dI" % count, data))

    def resume(self, host):
        self.ok(host.command(34, struct.pack(">I", 0) + THREAD_0))

    def step(self, host):
        self.ok(host.command(34, struct.pack(">I", 1) + THREAD_0))

    def halt(self, host):
        self.ok(host.command(33, THREAD_0))

    def inquiry(self, host):
        """The stop address, the status and the detail the host sees."""
        address, state, detail = struct.unpack(">QQQ", payload(self.ok(host.command(35)))[:24])
        return address, state, detail

    def until_stopped(self, host):
        for _ in range(INQUIRIES):
            address, state, detail = self.inquiry(host)
            if state != RUNNING:
                return address, state, detail
        self.fail("the thread did not stop")

    def start_at(self, host, pc):
        """Leaves the thread halted at pc, not having run since the session's reset. The first
        inquiry of the session already reports the halt the host asked for."""
        self.halt(host)
        self.assertEqual(self.inquiry(host)[1], STOPPED)
        self.write_registers(host, {PC: pc})

    def each_variant(self, case, *options):
        for name, core, _ in korva.VARIANTS:
            with self.subTest(name, options=options):
                case(self.session(core, *options))


class KorvaRunControlTest(RunControlHost, unittest.TestCase):
    def test_run_and_halt_leave_the_counter_grown(self):
        def case(host):
            self.load(host, CODE, increment(0, 1), branch(-1))
            self.start_at(host, CODE)
            self.write_registers(host, {D0_0: 0})
            self.resume(host)
            self.assertEqual(self.inquiry(host)[1], RUNNING)
            self.halt(host)
            first, pc = self.registers(host, [D0_0, PC])
            self.assertGreater(first, 0)
            self.assertIn(pc, (CODE, CODE + 4))
            # Halted, the thread stays where it is.
            self.assertEqual(self.registers(host, [D0_0, PC]), [first, pc])
            self.resume(host)
            for _ in range(3):
                self.assertEqual(self.inquiry(host)[1], RUNNING)
            self.halt(host)
            self.assertGreater(self.registers(host, [D0_0])[0], first)
        self.each_variant(case)

    def test_single_steps_follow_the_models_program_counter(self):
        program = [increment(0, 1), increment(0, 2), branch(2), increment(0, 0x100),
                   increment(0, 4), NOTHING]
        # After each step: the PC and D0.0.
        expected = [(CODE + 4, 1), (CODE + 8, 3), (CODE + 16, 3), (CODE + 20, 7),
                    (CODE + 24, 7)]
        def case(host):
            self.load(host, CODE, *program)
            self.start_at(host, CODE)
            self.write_registers(host, {D0_0: 0})
            for pc, counter in expected:
                self.step(host)
                address, state, _ = self.inquiry(host)
                self.assertEqual((address, state), (pc, SINGLE_STEPPED))
                self.assertEqual(self.registers(host, [PC, D0_0]), [pc, counter])
        self.each_variant(case)

    def test_a_breakpoint_stops_the_thread_and_a_resume_goes_round_again(self):
        bkpt = CODE + 8
        def case(host):
            self.load(host, CODE, increment(0, 1), increment(0, 1), BREAKPOINT, branch(-3))
            self.start_at(host, CODE)
            self.write_registers(host, {D0_0: 0})
            self.resume(host)
            address, state, detail = self.until_stopped(host)
            self.assertEqual(address, bkpt)
            self.assertNotEqual(state, SINGLE_STEPPED)
            # TXSTATUS bits 16-22: the model's breakpoint reason and sub-reason.
            self.assertEqual(detail & 0x7F, BREAKPOINT_STATUS)
            self.assertEqual(self.registers(host, [PC, D0_0]), [bkpt, 2])
            # Past the breakpoint word the branch takes it round to the increments again.
            self.write_registers(host, {PC: bkpt + 4})
            self.resume(host)
            self.assertEqual(self.until_stopped(host)[0], bkpt)
            self.assertEqual(self.registers(host, [D0_0]), [4])
        self.each_variant(case)

    def test_the_ruv_log_call_is_served_at_its_switch_word(self):
        text = b"count %d\n\0\0\0"
        # The format's address at SP - 4, its argument at SP - 8.
        frame = [DATA, 42]
        def case(host):
            self.ok(host.command(37, session.memory_request(DATA, 1, len(text), text)))
            self.load(host, CODE, increment(0, 1), RUV_LOG_CALL, increment(0, 1), BREAKPOINT)
            self.load(host, STACK - 4 * len(frame), *reversed(frame))
            self.start_at(host, CODE)
            self.write_registers(host, {D0_0: 0, A0_STACK_POINTER: STACK})
            self.resume(host)
            # Served, the call lets the thread run on to the breakpoint.
            self.assertEqual(self.until_stopped(host)[0], CODE + 12)
            self.assertEqual(self.registers(host, [D0_0]), [2])
            log = payload(self.ok(host.command(45, struct.pack(">II", RUV_LOG_CHANNEL, 256))))
            self.assertEqual(log[4:].split(b"\0")[0], b"count 42\n")
        self.each_variant(case)

    def test_the_bios_call_puts_its_character_on_the_channel(self):
        # The call is the first instruction the thread runs after the session's reset, so it
        # stops before any inquiry has seen it running: the stop is still the run's own.
        # Function, channel, character and request type at SP - 12, SP - 16, SP - 20 and
        # SP - 32; the status and value come back at SP - 4 and SP - 8.
        frame = [0xEEEEEEEE, 0xEEEEEEEE, PUT_CHARACTER, BIOS_CHANNEL, ord("K"), 0, 0,
                 BIOS_REQUEST]
        def case(host):
            self.load(host, CODE, BIOS_CALL, increment(0, 1), BREAKPOINT)
            self.load(host, STACK - 4 * len(frame), *reversed(frame))
            self.start_at(host, CODE)
            self.write_registers(host, {D0_0: 0, A0_STACK_POINTER: STACK})
            self.resume(host)
            self.assertEqual(self.until_stopped(host)[0], CODE + 8)
            self.assertEqual(self.registers(host, [D0_0]), [1])
            data = payload(self.ok(host.command(45, struct.pack(">II", BIOS_CHANNEL, 256))))
            self.assertEqual(data[4:], b"K")
            # The call's status and value went below the stack pointer.
            self.assertEqual(self.memory_words(host, STACK - 8, 2), [0, 0])
        self.each_variant(case)


class KorvaRuvTrapTest(RunControlHost, unittest.TestCase):
    """A thread stopped at the Ruv trap's SWITCH, with the trap's frame below its stack pointer
    and the interrupted program's context (the slow layout of 32 words) in memory."""

    CONTEXT = 0x08002000
    INTERRUPTED_PC = 0x08000400
    SAVED_D0_0 = 0x11110000
    SAVED_D1_0 = 0x22220000
    SAVED_A0_1 = 0x33330000
    LIVE_D0_0 = 0x55

    def trapped(self, host):
        context = [0] * 32
        context[1] = self.INTERRUPTED_PC
        context[2] = self.SAVED_D0_0
        context[3] = self.SAVED_D1_0
        context[24] = self.SAVED_A0_1
        self.load(host, self.CONTEXT, *context)
        # Frame word n at SP - 4 (n + 1): the context's address (2), the mask (3), the signal
        # (4), the trigger (5) and the trapping instruction (6).
        frame = [0] * 8
        frame[2] = self.CONTEXT
        self.load(host, STACK - 4 * len(frame), *reversed(frame))
        self.load(host, CODE, RUV_TRAP, BREAKPOINT)
        self.start_at(host, CODE)
        self.write_registers(host, {D0_0: self.LIVE_D0_0, A0_STACK_POINTER: STACK})
        self.resume(host)
        return self.until_stopped(host)

    def test_unwound_the_host_sees_the_interrupted_program_and_writes_reach_its_context(self):
        def case(host):
            address, _, detail = self.trapped(host)
            self.assertEqual(address, self.INTERRUPTED_PC)
            self.assertEqual(detail & INDIRECTED, INDIRECTED)
            self.assertEqual(self.registers(host, [PC, D0_0, D1_0, A0_STACK_POINTER + 1]),
                             [self.INTERRUPTED_PC, self.SAVED_D0_0, self.SAVED_D1_0,
                              self.SAVED_A0_1])
            self.write_registers(host, {D0_0: 0xABCD0001})
            self.assertEqual(self.registers(host, [D0_0]), [0xABCD0001])
            # The context in memory takes the write when the thread goes on; the thread leaves
            # the trap's SWITCH for the breakpoint after it with its own registers.
            self.resume(host)
            self.assertEqual(self.until_stopped(host)[0], CODE + 4)
            self.assertEqual(self.memory_words(host, self.CONTEXT + 8, 1), [0xABCD0001])
            self.assertEqual(self.registers(host, [PC, D0_0]), [CODE + 4, self.LIVE_D0_0])
        self.each_variant(case)

    def test_not_unwound_the_host_sees_the_trap_itself(self):
        def case(host):
            address, _, detail = self.trapped(host)
            self.assertEqual(address, CODE)
            self.assertEqual(detail & INDIRECTED, 0)
            self.assertEqual(self.registers(host, [PC, D0_0]), [CODE, self.LIVE_D0_0])
            self.write_registers(host, {D0_0: 0xABCD0001})
            self.assertEqual(self.memory_words(host, self.CONTEXT + 8, 1), [self.SAVED_D0_0])
        self.each_variant(case, "-korva-unwind-ruv=false")



class KorvaCodePatchTest(RunControlHost, unittest.TestCase):
    """A code patch while the instruction cache holds the patched line, then a run. The cache
    is on with the MMU on, its configuration word set and thread 0's partition spanning a
    way."""

    MMU_CONFIG, ICACHE_CONFIG, ICACHE_PARTITION = 0x04830028, 0x04830020, 0x04830220
    # The variants with the cache policy setting, and Pyrn 2, which bypasses its caches.
    CACHED = [v for v in korva.VARIANTS if v[0] in ("Korva 2", "Zib")]
    BYPASSING = [v for v in korva.VARIANTS if v[0] == "Pyrn 2"]
    PATCHED = 0x10
    FLUSHED_INSTEAD = ("The simulator link offers no instruction cache RAMs to refresh lines in:"
                       " cache policy invalidate-all-using-flush is used instead")

    def patched_run(self, core, *options):
        """The reply to the resume after the patch, and the host afterwards."""
        host = self.session(core, *options)
        self.load(host, self.MMU_CONFIG, 7)
        self.load(host, self.ICACHE_CONFIG, 1)
        self.load(host, self.ICACHE_PARTITION, 0x0F0F)
        self.load(host, CODE, increment(0, 1), BREAKPOINT)
        self.start_at(host, CODE)
        self.write_registers(host, {D0_0: 0})
        self.resume(host)
        self.assertEqual(self.until_stopped(host)[0], CODE + 4)
        self.assertEqual(self.registers(host, [D0_0]), [1])
        self.load(host, CODE, increment(0, self.PATCHED))
        self.write_registers(host, {PC: CODE})
        return host.command(34, struct.pack(">I", 0) + THREAD_0), host

    def test_the_patched_code_runs_under_every_policy_value(self):
        # The XQtiny link moves plain memory only, so the line refresh cannot reach the tag,
        # LRU and line RAMs: the processor flushes the caches whole instead, says so once, and
        # the run executes the patched word, not the stale line the cache held.
        policies = ("invalidate-all-using-flush", "invalidate-all-using-lines",
                    "invalidate-all-using-flsh", None)
        for policy in policies:
            options = () if policy is None else ("-korva2-cache-policy=" + policy,)
            for variant in self.CACHED + self.BYPASSING:
                name, core, _ = variant
                with self.subTest(name, policy=policy):
                    reply, host = self.patched_run(core, *options)
                    self.ok(reply)
                    self.assertEqual(self.until_stopped(host)[0], CODE + 4)
                    self.assertEqual(self.registers(host, [D0_0]), [1 + self.PATCHED])
                    fell_back = variant in self.CACHED and policy != "invalidate-all-using-flush"
                    log = korva.diagnostic_file(host, "XQ Trace Log")
                    self.assertEqual(log.count(self.FLUSHED_INSTEAD), 1 if fell_back else 0)

if __name__ == "__main__":
    unittest.main()
