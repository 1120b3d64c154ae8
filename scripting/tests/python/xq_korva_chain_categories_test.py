"""The registers of the chain's Korva cores by category, and their memory types, from python3
with the deliverable module. The chain server serves one Korva debug port whose plug-and-play
register names a Korva 2.1 or a Zib core; its thread 0 is either a general thread without DSP
(capability code 12) or a DSP thread (code 0), the configuration words giving the DSP thread
four accumulators and both of them the trace registers.

RegistersInfo lists every register of the Korva naming; the thread reads by name exactly those
its core has, and refuses the others by name. The values read are the chain server's own: the
core, DSP and trace registers it was given as presets, and the control and trigger registers
written through memory into the core's control area and read back from there. A read of the
registers of one category moves as one block, counted by a proxy between XQ and XQ-sim. The
memory types are the core's memory, its Vantle data and code views and, on the DSP thread, its
four DSP RAM banks, sized by the DSP RAM control register."""
import unittest

import XQscript
from probe_exchanges import CountingProxy, add_target, exchanges
from quv_chain_board import ChainServerBoard

# The configuration words in the core's control space: KORVAC_ID, the core id register (group
# 20) and the second configuration word (bits 11-12: four accumulators; bit 4 clear: the trace
# registers).
KORVAC_ID = (0x04830000, 0x02010003)
CORE_ID = (0x04831000, 0x14150007)
CONFIG2 = (0x04831020, 0x00001800)

# The control area of thread 0: CT.n at 8 n, TR.n at 0x800 + 8 n.
CONTROL_BASE = 0x04800000
TRIGGER_BASE = 0x04800800

# Control words written through memory before any register is read; TXENABLE, TXSTATUS and
# TXPRIVEXT (the step control) are left as they are.
LEFT_ALONE = (0, 2, 29)
TXDRCTRL = 14
# The DSP RAM control: banks A of 12 bytes, banks B of 16.
TXDRCTRL_VALUE = 0x00062030


def control_word(n):
    return TXDRCTRL_VALUE if n == TXDRCTRL else 0x5A5A0000 + n * 0x101


def trigger_word(n):
    return 0x7E7E0000 + n * 0x101


# The value a thread's register that it has not got on its thread kind reads as.
UNAVAILABLE_CONTROL = 0xBEEFF00D

# Register presets (unit, index, value): the core units D0 1, D1 2, A0 3, A1 4, PC 5 and the
# trace unit 8; with the DSP-extension bit, unit 0 the templates, units 1 and 2 the DSP RAM
# pointers (indexes 0 to 15) and the accumulator halves (16 to 19 the low, 24 to 27 the high).
def core_value(unit, index):
    return 0x10000000 | unit << 16 | index << 8 | 0x5A


def trace_value(index):
    return 0x20800000 | index


def dsp_value(unit, index):
    return 0x30000000 | unit << 16 | index << 8 | 0xA5


CONTROL_NAMES = ["TXENABLE", "TXMODE", "TXSTATUS", "TXRPT", "TXTIMER", "TXL1START", "TXL1END",
                 "TXL1COUNT", "TXL2START", "TXL2END", "TXL2COUNT", "TXBPOBITS", "TXMRSIZE",
                 "TXTIMERI", "TXDRCTRL", "TXDRSIZE", "TXCATCH0", "TXCATCH1", "TXCATCH2",
                 "TXCATCH3", "TXDEFR", "CT.21", "TXCLKCTRL", "TXSTATE", "TXAMAREG0", "TXAMAREG1",
                 "TXAMAREG2", "TXAMAREG3", "TXDIVTIME", "TXPRIVEXT", "TXTACTCYC", "TXIDLECYC"]
D0_NAMES = ["D0Re0", "D0Ar6", "D0Ar4", "D0Ar2", "D0FrT"]
D1_NAMES = ["D1Re0", "D1Ar5", "D1Ar3", "D1Ar1", "D1RtP"]
A0_NAMES = ["A0StP", "A0FrP"]
A1_NAMES = ["A1GbP", "A1LbP"]
TRACE_NAMES = ["TTEXEC", "TTCTRL", "TTMARK", "TTREC", "GTEXEC"]


def unit_names(prefix, special, count):
    return [special[i] if i < len(special) else "%s.%d" % (prefix, i) for i in range(count)]


def dsp_ram_name(i, increment):
    # Unit (bit 2), bank (bit 3), direction (bit 1), index (bit 0).
    return "D%s%s%s%s.%d" % ("1" if i & 4 else "0", "B" if i & 8 else "A",
                             "W" if i & 2 else "R", "I" if increment else "", i & 1)


class Thread:
    """What a thread of a configuration has, by category: name -> (expected value or None for
    "as its word in the control area", memory address to read it back from or None)."""

    def __init__(self, capability, data, address, dsp, served_control):
        self.capability = capability
        self.presets = []
        categories = {"control": {}, "general": {}, "trace": {}}
        present = [n for n in range(32) if n not in (21, 23) and (dsp or not 5 <= n <= 10)]
        for n in present:
            address_of = CONTROL_BASE + 8 * n
            if n in LEFT_ALONE:
                value = None
            elif n in served_control:
                value = control_word(n)
            else:
                value = UNAVAILABLE_CONTROL
                address_of = None
            categories["control"][CONTROL_NAMES[n]] = (value, address_of)
        # The trigger words of the control block: TXSTAT and TXSTATI are the probe's copies of
        # TXPOLL and TXPOLLI; TXMASK, TXMASKI and TXPOLL are TR.1, TR.3 and TR.4.
        categories["control"]["TXMASK"] = (trigger_word(1), TRIGGER_BASE + 8)
        categories["control"]["TXMASKI"] = (trigger_word(3), TRIGGER_BASE + 24)
        categories["control"]["TXPOLL"] = (trigger_word(4), TRIGGER_BASE + 32)
        self.copies = {"TXSTAT": "TXPOLL", "TXSTATI": "TXPOLLI"}
        categories["control"]["TXSTAT"] = None
        categories["control"]["TXSTATI"] = None
        categories["control"]["TXPOLLI"] = None
        general = categories["general"]
        general["PC"] = (core_value(5, 0), None)
        general["PCX"] = (core_value(5, 1), None)
        for unit, prefix, special, count in ((1, "D0", D0_NAMES, data), (2, "D1", D1_NAMES, data),
                                             (3, "A0", A0_NAMES, address),
                                             (4, "A1", A1_NAMES, address)):
            for index, name in enumerate(unit_names(prefix, special, count)):
                general[name] = (core_value(unit, index), None)
                self.presets.append(("reg", unit, index, core_value(unit, index)))
        self.presets += [("reg", 5, 0, core_value(5, 0)), ("reg", 5, 1, core_value(5, 1))]
        for index, name in enumerate(TRACE_NAMES):
            categories["trace"][name] = (trace_value(index), None)
            self.presets.append(("reg", 8, index, trace_value(index)))
        if dsp:
            accumulators = {}
            for unit in (1, 2):
                for n in range(4):
                    for half, first in (("L", 16), ("M", 24)):
                        value = dsp_value(unit, first + n)
                        accumulators["%sAC%d.%d" % (half, unit - 1, n)] = (value, None)
                        self.presets.append(("xreg", unit, first + n, value))
            pointers = {}
            for i in range(16):
                for increment in (False, True):
                    unit = 2 if i & 4 else 1
                    index = (i & 3) + (4 if i & 8 else 0) + (8 if increment else 0)
                    value = dsp_value(unit, index)
                    pointers[dsp_ram_name(i, increment)] = (value, None)
                    self.presets.append(("xreg", unit, index, value))
            for n in range(16):
                pointers["T%X" % n] = (dsp_value(0, n), None)
                self.presets.append(("xreg", 0, n, dsp_value(0, n)))
            categories["accumulators"] = accumulators
            categories["dsp"] = pointers
        self.categories = categories
        self.dsp = dsp

    def names(self):
        return {name for category in self.categories.values() for name in category}


# Thread 0's kinds: a general thread (8 data and 4 address registers per unit, no DSP; the probe
# serves its control registers CT.0-4, 11-13, 16-20 and 24-31) and a DSP thread (16 and 8, the
# full DSP; every control register but CT.21).
GENERAL = Thread(12, 8, 4, False, set(range(0, 5)) | set(range(11, 14)) | set(range(16, 21))
                 | set(range(24, 32)))
DSP = Thread(0, 16, 8, True, set(range(32)) - {21})
CORES = {"korva_2_1": 4, "zib": 5}

# The memory types, in name order, as GetMemoryDetails gives them: identifier, name, width in
# bytes, unit, the 32-bit field, base, whether the identifier is a plain memory one, internal
# name, size, the option lists, kind word, text.
RAM = [0, "Ram", 1, 1, 16, 0, True, "", 0x100000000, [], [], 8, "pc"]
VANTLE = [[2, "Vantle Code Ram", 1, 1, 16, 0, True, "__VantleCode", 0x100000000, [], [], 8, "pc"],
          [1, "Vantle Data Ram", 1, 1, 16, 0, True, "__VantleData", 0x100000000, [], [], 8, "pc"]]
DSP_RAM = [[4, "DSP Ram D0RamA", 4, 4, 16, 0, False, "__A0", 12, ["D0AR.0", "D0AR.1"],
            ["D0AW.0", "D0AW.1"], 8, "D0AR.0"],
           [5, "DSP Ram D0RamB", 4, 4, 16, 0, False, "__B0", 16, ["D0BR.0", "D0BR.1"],
            ["D0BW.0", "D0BW.1"], 8, "D0BR.0"],
           [6, "DSP Ram D1RamA", 4, 4, 16, 0, False, "__A1", 12, ["D1AR.0", "D1AR.1"],
            ["D1AW.0", "D1AW.1"], 8, "D1AR.0"],
           [7, "DSP Ram D1RamB", 4, 4, 16, 0, False, "__B1", 16, ["D1BR.0", "D1BR.1"],
            ["D1BW.0", "D1BW.1"], 8, "D1BR.0"]]

# The register commands of the probe protocol.
REGISTER_EXCHANGES = ("read_registers", "read_context", "write_registers", "write_context")


class KorvaCategoryBoard(ChainServerBoard):
    def __init__(self, pnp, thread):
        super().__init__(kind="XQ-ext")
        items = ["korva", "pnp=%d" % pnp, "corestatus=3", "cap=0:%d" % thread.capability,
                 "mem=0x0:0xA1000001", "mem=0x4:0xA300FFFF"]
        for address, value in (KORVAC_ID, CORE_ID, CONFIG2):
            items.append("mem=0x%x:0x%x" % (address, value))
        for kind, unit, index, value in thread.presets:
            items.append("%s=0:%d:%d:0x%x" % (kind, unit, index, value))
        self.description = ",".join(items)


def as_list(value):
    return [as_list(v) for v in value] if isinstance(value, (list, tuple)) else value


class XQKorvaChainCategoriesTest(unittest.TestCase):
    def test_the_registers_of_each_category_and_the_memory_types(self):
        for core, pnp in CORES.items():
            for kind, thread in (("general", GENERAL), ("dsp", DSP)):
                with self.subTest(core=core, thread=kind):
                    board = KorvaCategoryBoard(pnp, thread).start()
                    xq = XQscript.CreateXQ()
                    try:
                        with CountingProxy(board.port) as proxy:
                            xq.Disconnect()
                            targets = add_target(xq, proxy)
                            self.assertTrue(targets, xq.GetScanTargetLog(proxy.identifier))
                            if xq.IsRunning():
                                xq.Stop()
                            self.check(xq, proxy, thread)
                    finally:
                        xq.Disconnect()
                        board.stop()

    def check(self, xq, proxy, thread):
        for n in range(32):
            if n not in LEFT_ALONE:
                xq.WriteLong(CONTROL_BASE + 8 * n, control_word(n))
        for n in range(8):
            xq.WriteLong(TRIGGER_BASE + 8 * n, trigger_word(n))
        listed = [entry[0] for entry in xq.RegistersInfo("auto")]
        # The whole Korva naming, each register under its first name.
        self.assertEqual(len(listed), 297)
        self.assertEqual(len(set(listed)), 297)
        self.assertTrue(thread.names() < set(listed), thread.names() - set(listed))
        values = {}
        for name in listed:
            if name in thread.names():
                values[name] = xq.ReadRegister(name)
                self.assertEqual(list(xq.ReadRegisters([name])), [values[name]], name)
            else:
                with self.assertRaises(Exception) as refused:
                    xq.ReadRegisters([name])
                self.assertEqual(str(refused.exception),
                                 "Invalid register names : %s in parameter 'RegisterNames'"
                                 % name)
        for category, registers in thread.categories.items():
            for name, expected in registers.items():
                if expected is None:
                    continue
                value, address = expected
                if address is not None:
                    self.assertEqual(values[name], xq.ReadLong(address), name)
                if value is not None:
                    self.assertEqual(values[name], value, name)
        for name, copied in thread.copies.items():
            self.assertEqual(values[name], values[copied], name)
        self.assertEqual(values["TXENABLE"], thread.capability << 12 | 2)
        # A category read together is one block, and all of them one block each.
        for category, registers in thread.categories.items():
            names = sorted(registers)
            read = []
            moved = exchanges(proxy, lambda: read.extend(xq.ReadRegisters(names)))
            self.assertEqual([e for e in moved if e in REGISTER_EXCHANGES], ["read_context"],
                             category)
            self.assertEqual(read, [values[name] for name in names], category)
        everything = sorted(thread.names())
        moved = exchanges(proxy, lambda: xq.ReadRegisters(everything))
        self.assertEqual([e for e in moved if e in REGISTER_EXCHANGES],
                         ["read_context"] * len(thread.categories))
        expected = (DSP_RAM if thread.dsp else []) + [RAM] + VANTLE
        self.assertEqual(as_list(xq.GetMemoryDetails()), expected)


if __name__ == "__main__":
    unittest.main()
