"""Korva processors of simulator targets end to end: XQ-sim serves the XQtiny stand-in's Korva
core, one variant per run (Korva IP, Korva 2, Zib, Pyrn 2), and the host reads its description,
memory and registers (through the simulator's register calls and through the core's TXUXX port)
and halts, runs and steps its thread, by raw frames over TCP.

Arguments: the XQ-sim program, the folder of the stand-in library, the LSan suppressions file.
"""

import os
import struct
import sys
import unittest

# The simulator target session's test brings the server and host of these sessions; importing it
# takes the three arguments.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "simulators", "target", "tests"))
import sim_target_session_test as session  # noqa: E402

status = session.status
error_text = session.error_text
payload = session.payload

# name, the stand-in's core ("korva:threads:jtag id:TXENABLE:identification:core id"), the
# family code of the description record.
VARIANTS = [
    ("Korva IP", "korva:1:0x100f:0:0x01020000", 1),
    ("Korva 2", "korva:1:0x100f:0:0x02010000", 4),
    ("Zib", "korva:1:0x100f:0:0x02010000:0x00100000", 5),
    ("Pyrn 2", "korva:1:0x100f:0x01020800:0x01020000", 2),
]

TXENABLE = 0
TXSTATUS = 2
D0_3 = 83
A1_2 = 66
PC = 40
# TXENABLE, memory-mapped in thread 0's control area.
TXENABLE_ADDRESS = 0x04800000
# The header flag that leaves a running thread running for a command.
LEAVE_RUNNING = 1
# The thread list of suspend and resume: SoC 0, core 0, thread 0.
THREAD_0 = struct.pack("<III", 0, 0, 0)


def memory_request(address, count, data=b""):
    return session.memory_request(address, 4, count, data)


def register_request(indexes, values=None):
    body = struct.pack(">III", 0, 0xFFFF, len(indexes))
    body += b"".join(struct.pack("<II", index, 4) for index in indexes)
    if values is not None:
        body += b"".join(struct.pack("<I", value) for value in values)
    return body


def diagnostic_file(host, name):
    return session.diagnostic_file(host, name, maximum=60000)


class KorvaHost:
    """What the Korva session tests share: a session of one variant and register reads."""

    def session(self, core, *options):
        host = session.server(*options, socs=core)
        self.addCleanup(host.close)
        return host

    def ok(self, reply):
        self.assertEqual(status(reply), (0, 0), error_text(reply))
        return reply

    def registers(self, host, indexes, flags=0):
        data = payload(self.ok(host.command(42, register_request(indexes), flags=flags)))
        return list(struct.unpack("<%dI" % len(indexes), data))


class KorvaVariantsTest(KorvaHost, unittest.TestCase):
    def write_registers(self, host, indexes, values):
        self.ok(host.command(41, register_request(indexes, values)))

    def test_description_and_core_config(self):
        for name, core, family_code in VARIANTS:
            with self.subTest(name):
                host = self.session(core)
                self.ok(host.command(6))
                tdd = payload(self.ok(host.command(4)))
                everything = struct.unpack("<%dI" % (len(tdd) // 4), tdd)
                # A header (its size, the SoC count at word 2), the SoC's record (its size, the
                # core count at word 6), then the core's record.
                self.assertEqual(everything[2], 1)
                soc = everything[0] // 4
                self.assertEqual(everything[soc + 6], 1)
                core_at = soc + everything[soc] // 4
                words = everything[core_at:core_at + 54]
                self.assertEqual(words[0] & ~3, 216)
                self.assertEqual(words[1], family_code)
                # One thread; the others are marked absent.
                self.assertEqual(words[37:40], (0x99, 0x99, 0x99))
                self.ok(host.command(50))

    def test_registers_through_both_paths(self):
        for name, core, _ in VARIANTS:
            for register_calls in ("true", "false"):
                with self.subTest(name, use_read_write_registers=register_calls):
                    host = self.session(core, "-use-read-write-registers=" + register_calls)
                    self.write_registers(host, [D0_3, A1_2], [0x12345678, 0x9ABCDEF0])
                    self.assertEqual(self.registers(host, [D0_3, A1_2]), [0x12345678, 0x9ABCDEF0])
                    # The general context: D0.0-D0.31, D1.0-D1.31, A0.0-A0.15, A1.0-A1.15, PC, PCX.
                    context = payload(self.ok(host.command(
                        43, struct.pack(">IIIH", 0, 0xFFFF, 0, 98 * 4))))
                    words = struct.unpack("<98I", context)
                    self.assertEqual((words[3], words[64 + 16 + 2]), (0x12345678, 0x9ABCDEF0))
                    log = diagnostic_file(host, "XQ Trace Log")
                    self.assertIn("is being read through TXUXX on thread 0", log)
                    self.assertIn("is being written through TXUXX on thread 0", log)

    def test_memory_and_memory_mapped_control_registers(self):
        for name, core, _ in VARIANTS:
            with self.subTest(name):
                host = self.session(core)
                data = struct.pack("<II", 0xCAFEF00D, 0x01020304)
                self.ok(host.command(37, memory_request(0x08000100, 2, data)))
                self.assertEqual(payload(self.ok(host.command(36, memory_request(0x08000100, 2)))),
                                 data)
                # TXENABLE is a word of the core's memory.
                word = struct.unpack("<I", payload(self.ok(host.command(
                    36, memory_request(TXENABLE_ADDRESS, 1)))))[0]
                self.assertEqual(self.registers(host, [TXENABLE]), [word])

    def test_run_halt_and_step(self):
        for name, core, _ in VARIANTS:
            with self.subTest(name):
                host = self.session(core)
                self.ok(host.command(33, THREAD_0))
                self.assertEqual(self.registers(host, [TXENABLE])[0] & 1, 0)
                # Run: the thread is enabled; in empty memory nothing stops it. The read
                # leaves it running.
                self.ok(host.command(34, struct.pack(">I", 0) + THREAD_0))
                self.assertEqual(self.registers(host, [TXENABLE], LEAVE_RUNNING)[0] & 1, 1)
                # Halt: disabled again.
                self.ok(host.command(33, THREAD_0))
                self.assertEqual(self.registers(host, [TXENABLE])[0] & 1, 0)
                # One step: enabled with the step bit of TXPRIVEXT set.
                self.ok(host.command(34, struct.pack(">I", 1) + THREAD_0))
                self.ok(host.command(33, THREAD_0))
                self.ok(host.command(35))

    def test_vantle_translations_setting_of_the_vantle_variants(self):
        for name, core, _ in VARIANTS:
            with self.subTest(name):
                host = self.session(core)
                names = payload(self.ok(host.command(8, b"\0\0\0\0"))).decode().split("\n")
                if name not in ("Korva 2", "Zib"):
                    self.assertNotIn("Vantle Translations", names)
                    continue
                self.assertIn("Vantle Translations", names)
                request = struct.pack(">III", 4, 4, 0) + struct.pack("<I", 7)
                self.ok(host.command(10, request + b"Vantle Translations\0"))
                reply = self.ok(host.command(9, b"Vantle Translations\0"))
                self.assertEqual(session.setting_value(reply), (4, 4, struct.pack("<I", 0)))

    def test_mcm_memories_in_the_memory_map(self):
        # The stand-in's MCM units have no memory unless a test gives them some: the IP
        # discovery finds none and leaves the core memory range invalid; the fixed Korva 2
        # windows and the DSP RAM are mapped all the same.
        for name, core, _ in VARIANTS:
            with self.subTest(name):
                host = self.session(core)
                described = diagnostic_file(host, "Target Memory Configuration")
                self.assertIn("MMU interceptor for mmu mode detection", described)
                self.assertIn("DSP Ram", described)
                if name in ("Korva 2", "Zib"):
                    self.assertIn("Core Code Memory 0x10", described)
                    self.assertIn("Core Data Memory 0x1f", described)
                else:
                    trace = diagnostic_file(host, "XQ Trace Log")
                    self.assertIn("Detecting Number Of Devices For Base Unit 0x10", trace)
                    self.assertIn("Algorithm result : 0 Core Code Memories.", trace)
                    self.assertIn("Invalid Core Memory", described)
                # Plain memory still answers.
                self.ok(host.command(37, memory_request(0x08000100, 1, b"\x01\x02\x03\x04")))
                self.assertEqual(
                    payload(self.ok(host.command(36, memory_request(0x08000100, 1)))),
                    b"\x01\x02\x03\x04")

    def test_core_memories_through_the_mcm_port(self):
        # The stand-in's MCM units: two core code units and one core data unit for the
        # discovery, a whole 1 MiB unit for the fixed Korva 2 windows.
        os.environ["FAKE_XQTINY_MCM_UNITS"] = "16=0x10000,17=0x8000,24=0x4000"
        self.addCleanup(os.environ.pop, "FAKE_XQTINY_MCM_UNITS")
        rows = [
            # name, address written, addresses that read it back, a name in the memory map
            ("Korva IP", 0x80010100, (0x80030100, 0x81FF0100), "core code 0x11 32KB"),
            ("Pyrn 2", 0x82000040, (0x82004040, 0x83FFC040), "core data 0x18 16KB"),
            ("Korva 2", 0x80010100, (0x80810100, 0x81010100), "Core Code Memory 0x10"),
        ]
        cores = {name: core for name, core, _ in VARIANTS}
        for name, written, mirrors, region in rows:
            with self.subTest(name):
                host = self.session(cores[name])
                self.assertIn(region, diagnostic_file(host, "Target Memory Configuration"))
                data = struct.pack("<I", 0xC0DE0000 | (written & 0xFFFF))
                self.ok(host.command(37, memory_request(written, 1, data)))
                for address in (written,) + mirrors:
                    reply = self.ok(host.command(36, memory_request(address, 1)))
                    self.assertEqual(payload(reply), data, hex(address))

    def test_a_misspelt_cache_policy_is_reported_once(self):
        host = self.session(VARIANTS[1][1], "-korva2-cache-policy=invalidate-all-using-flsh")
        warnings = diagnostic_file(host, "XQ Warnings Log")
        self.assertEqual(warnings.count("Unrecognised cache policy: invalidate-all-using-flsh"), 1)


if __name__ == "__main__":
    unittest.main()
