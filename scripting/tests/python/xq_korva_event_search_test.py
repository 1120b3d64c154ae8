"""Event lines of a Korva real-time trace from python3 with the deliverable module: the scenario
program writes a raw trace file and prints, as JSON, the history model of it (per hardware thread
its packets with their control words, tags, levels and data words, the extra words its
operating-system events attached, its thread ranges and table). The trace object's SampleSearch
of every packet equals the line worked out here from the rules of the event texts: the kind, the
PC, the tag with its flags, the data, the operating-system event; the symbols, once written into
the history's symbol file, follow the PCs and pointers they name; the counters, the encoder's
counter model's where a packet's are not zero, end the line."""
import os
import random
import shutil
import tempfile
import unittest

import XQscript
from xq_korva_chain_identity_test import KorvaIdentityBoard
from xq_korva_chain_trace_test import SCENARIO_PROGRAM, scenario
from xq_sim_fixture import message_of

SCENARIOS = ["ulvix", "linux", "interleaved", "counters", "kinds"]
PACKET_INDEX_METRIC = 8
RESOLUTION = 16
FIND_NEAREST_TO_METRIC = 5
FIND_BY_PACKET_INDEX = 6
PERFORMANCE_COUNTER_0 = 1
NO_PC = 0xFFFFFFFF
NO_WORDS = 0xFFFFFFFF
INT_MAX = 0x7FFFFFFF
# A Korva 2.1 core with four hardware threads, one thread object each, and one with a single
# thread: a packet of a thread the target has no object for has no line.
KORVA_2_1 = 4
GENERAL_THREAD = 12
THREADS = 4
COUNTER_NAMES = ["Timer", "Performance Counter 0", "Performance Counter 1", "Issues",
                 "Issues Thread 0", "Issues Thread 1", "Issues Thread 2", "Issues Thread 3"]
# The history's symbol file: a mark, then per thread its number, count and address/text pairs.
SYMBOL_FILE = "sym_info.txt"
SYMBOL_MARK = 4294967041
SYMBOL_REACH = 0xFFFF

# Record kinds by the top four bits of the control word.
CONTROL, MARK, MOVE, RECORD, RELEASE, ALL = 8, 10, 11, 13, 14, 15
TAG_TYPES = [None, "BRA_PREDICT", "HWL1", "HWL2", "IRQ_START", "IRQ_END", "BRA_RESTART",
             "RESTART", "DCM_RESTART", "FRET"]
FAULT_KINDS = {1: "illegal instruction", 2: "privilege violation",
               3: "misaligned access or watchpoint", 5: "1st level instruction fetch fault",
               7: "1st level data access fault", 9: "2nd level instruction fetch fault",
               11: "2nd level data access fault", 13: "breakpoint", 15: "read only data fault"}


def hex8(value):
    return "0x%08x" % value


def trim(text):
    return text.strip(", ")


def tag_flags(packet):
    header = packet["header"]
    if header & 1:
        return packet["tag"]
    return (header >> 4) & 0xFF if header >> 12 == ALL else 0


def tag_flags_text(flags, level):
    text = ""
    if flags & 1:
        text += "U2U condition = false"
    if flags & 2:
        text += ", branch condition = false"
    if flags & 4:
        text += ", predicted fetch"
    text += ", interrupt mode" if flags & 8 else ", background mode"
    text += ", int level: %d" % level
    if flags >> 4 < len(TAG_TYPES) and TAG_TYPES[flags >> 4]:
        text += ", " + TAG_TYPES[flags >> 4]
    return trim(text)


def tag_text(flags, level, conditions):
    text = ", Tag = 0x%02x" % flags
    described = tag_flags_text(flags, level)
    return text + (" (%s)" % described if conditions and described else "")


def condition_text(pc):
    text = ""
    if pc & 2:
        text += "Conditional instruction did not complete"
    if pc & 1:
        text += ", instruction execution delayed"
    text = trim(text)
    return " (%s)" % text if text else ""


class Reference:
    """The lines of one thread of the model, symbols by start address (may be empty) and the
    counters of each packet (eight values) beside it."""

    def __init__(self, thread, symbols, counters):
        self.thread = thread
        self.symbols = symbols
        self.counters = counters
        packets = thread["packets"]
        self.lowest = min([0] + [p["level"] for p in packets if tag_flags(p) >> 4 == 5])
        self.lowest_interrupt = min([p["level"] for p in packets
                                     if tag_flags(p) & 8 and tag_flags(p) >> 4 not in (4, 5)],
                                    default=INT_MAX)

    def address(self, prefix, value, use_symbols):
        symbol = ""
        if use_symbols and self.symbols:
            below = [start for start in self.symbols if start <= value]
            if below and value - max(below) <= SYMBOL_REACH:
                start = max(below)
                symbol = self.symbols[start]
                if value != start:
                    symbol += " + 0x%x" % (value - start)
        # Without a program no symbol names an address: the value stands alone.
        if symbol:
            return prefix + hex8(value) + " : " + symbol
        return prefix + hex8(value)

    def words(self, packet):
        """The extra words the packet's event carries."""
        if packet["data_high_valid"] or packet["data_high"] == NO_WORDS:
            return []
        count = (packet["data_low"] >> 12) & 0xF
        first = packet["data_high"]
        return self.thread["extra_words"][first:first + count]

    def entry(self, index):
        entries = self.thread["entries"]
        return entries[index] if index < len(entries) else {"handle": 0, "name": ""}

    def mark(self, packet, number):
        word = packet["data_low"]
        if word >> 28 != 2:
            return "TTMARK Event"
        code, sub, w = (word >> 19) & 0x1FF, word & 0x3FF, self.words(packet)
        if code == 0:
            return "Start OS " + {1: "(ULVIX)", 2: "(Linux)"}.get(sub, "<<Unknown OS>>")
        if code == 1:
            return "OS Context Switch"
        if code in (2, 6):
            base = "OS Create Thread" if code == 2 else "OS Exec"
            if not w:
                return base
            entry = self.entry(w[0])
            return base + " 0x%08x '%s'" % (entry["handle"], entry["name"])
        if code == 3:
            table = {1: ("OS Semaphore (Init 0x%08x 0x%x)", 2, "OS Semaphore (Init)"),
                     2: ("OS Semaphore (set start 0x%08x)", 1, "OS Semaphore (set start)"),
                     3: (None, 0, "OS Semaphore (set end)"),
                     4: ("OS Semaphore (test start 0x%08x 0x%x)", 2, "OS Semaphore (test start)"),
                     5: ("OS Semaphore (test end 0x%x)", 1, "OS Semaphore (test end)")}
            form, needed, bare = table.get(sub, (None, 0, "OS Semaphore"))
            return form % tuple(w[:needed]) if form and len(w) >= needed else bare
        if code == 4:
            if w and w[0] != NO_WORDS:
                entry = self.entry(w[0])
                return "OS Destroy Thread 0x%08x '%s'" % (entry["handle"], entry["name"])
            return "OS Destroy Thread"
        if code == 5:
            if len(w) < 2:
                return "OS Fork"
            ranges = sorted(self.thread["ranges"], key=lambda r: (r["handle"], r["first_packet"]))
            holding = [r for r in ranges
                       if r["handle"] == w[0] and r["first_packet"] <= number <= r["end_packet"]]
            parent = self.entry(holding[0]["entry"])["name"] if holding else "<unknown>"
            return "OS Fork (Parent '%s' 0x%08x, Child 0x%08x)" % (parent, w[0], w[1])
        one = lambda base: base + (" (0x%08x)" % w[0] if w else "")
        if code == 7:
            return {0: one("OS IRQ entry"), 1: one("OS IRQ exit")}.get(sub, "OS IRQ")
        if code == 8:
            if sub == 0:
                return ("OS syscall entry (%s)" % " ".join(hex8(v) for v in w[:6]) if w
                        else "OS syscall entry")
            return one("OS syscall exit") if sub == 1 else "OS syscall"
        if code == 9:
            if sub == 0:
                return ("OS signal post (0x%08x 0x%08x -> 0x%08x)" % tuple(w[:3]) if len(w) >= 3
                        else "OS signal post")
            return {1: one("OS signal deliver"), 2: one("OS signal finished")}.get(sub,
                                                                                   "OS signal")
        if code == 10:
            if len(w) >= 2:
                return "Memory fault %s pc=%08x addr=%08x" % (FAULT_KINDS.get(sub, "<unknown>"),
                                                              w[0], w[1])
            return "Memory fault"
        return "TTMARK Event"

    def line(self, number, use_symbols=True, conditions=True):
        packet = self.thread["packets"][number]
        header = packet["header"]
        kind = header >> 12
        level = packet["level"] - self.lowest + (1 if self.lowest == self.lowest_interrupt else 0)
        pc_tag = ""
        if header & 2:
            pc_tag = self.address(", PC = ", packet["pc"] & ~3, use_symbols)
            if conditions:
                pc_tag += condition_text(packet["pc"])
        if header & 1:
            pc_tag += tag_text(packet["tag"], level, conditions)
        low = ", Data Low = " + hex8(packet["data_low"])
        unit, register, code = (header >> 9) & 7, (header >> 4) & 0x1F, (header >> 4) & 0xFF
        if kind == RECORD or (kind == CONTROL and code == 0xC3):
            text = "TTREC Event" + pc_tag + low
        elif kind == CONTROL:
            text = "TTCTRL Event" + pc_tag + low
        elif kind == MARK:
            text = self.mark(packet, number) + pc_tag + low
        elif kind == MOVE:
            base, label, symbols = "TTMOV Event", "Data Low = ", False
            if (unit, register) in ((3, 1), (2, 4)):
                frame = register == 1
                base = "Function Call"
                label = "Frame Pointer = " if frame else "Return Pointer = "
                symbols = not frame
            elif (unit, register) == (1, 4):
                base, label = "Function Return", "Frame Pointer = "
            text = base + pc_tag + self.address(", " + label, packet["data_low"],
                                                symbols and use_symbols)
        elif kind == RELEASE:
            base, first, second, symbols = "TTREC_L Event", ", Data Low = ", ", Data High = ", False
            if (unit, register) == (1, 4):
                base, first, second, symbols = ("Function Return", ", Frame Pointer = ",
                                                ", Return Pointer = ", True)
            text = (base + pc_tag + first + hex8(packet["data_low"])
                    + self.address(second, packet["data_high"], symbols and use_symbols))
        elif kind == ALL:
            text = "ZELTRACE ALL Event" + pc_tag
            if not header & 1:
                text += tag_text(code, level, conditions)
        else:
            return "Unknown Event Type"
        for name, value in zip(COUNTER_NAMES, self.counters[number]):
            if value:
                text += ", %s=%d" % (name, value)
        return text


def task_at(thread, sample):
    """The task a search reports at a sample: that of the context after the one holding it."""
    contexts = thread["contexts"]
    if len(contexts) < 2:
        return 0
    low = next((k for k, c in enumerate(contexts) if c["end_packet"] > sample), len(contexts))
    if low + 1 >= len(contexts) or contexts[low]["first_packet"] > sample:
        return 0
    task = contexts[low + 1]["thread_entry"]
    return task - (1 << 32) if task & 0x80000000 else task


def write_symbols(directory, symbols):
    with open(os.path.join(directory, SYMBOL_FILE), "w") as out:
        out.write("%d\n%d\n" % (SYMBOL_MARK, len(symbols)))
        for number, table in sorted(symbols.items()):
            out.write("%d\n%d\n" % (number, len(table)))
            for start, text in sorted(table.items()):
                out.write("%d\n%s\n" % (start, text))


def packet_counters(model):
    """Per thread number, the eight counters of each packet's sample in the encoder's counter
    model (all zero for a sample past its samples)."""
    samples = model["samples"]
    return {t["number"]: [samples[p["sample"]] if p["sample"] < len(samples) else [0] * 8
                          for p in t["packets"]]
            for t in model["threads"]}


class XQKorvaEventSearchTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(SCENARIO_PROGRAM and os.access(SCENARIO_PROGRAM, os.X_OK),
                        "XQ_KORVA_TRACE_SCENARIO names no program: %r" % SCENARIO_PROGRAM)
        self.scratch = tempfile.mkdtemp(prefix="xq_korva_search_")
        self.board = None
        self.xq = None
        self.start(THREADS)

    def start(self, threads):
        """A board whose core has the threads; the trace object of its first."""
        self.stop()
        self.board = KorvaIdentityBoard(KORVA_2_1, [GENERAL_THREAD] * threads).start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        targets = self.xq.AddTarget(self.board.identifier)
        self.assertEqual(len(targets), threads, self.xq.GetScanTargetLog(self.board.identifier))
        self.threads = threads
        self.trace = self.xq.CreateRealTimeTrace()

    def stop(self):
        try:
            if self.xq is not None:
                self.xq.Disconnect()
        finally:
            if self.board is not None:
                self.board.stop()
            self.board = self.xq = None

    def tearDown(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.scratch)

    def load(self, name):
        raw = os.path.join(self.scratch, name + ".raw")
        model = scenario(name, raw)
        self.assertEqual(self.trace.LoadAndProcessEventData(raw), "")
        self.trace.SetTraceSettings(PACKET_INDEX_METRIC, RESOLUTION)
        return raw, model

    def check_lines(self, model, symbols, counters):
        self.assertTrue(model["threads"])
        for t, thread in enumerate(model["threads"]):
            reference = Reference(thread, symbols.get(thread["number"], {}),
                                  counters[thread["number"]])
            for s, packet in enumerate(thread["packets"]):
                with self.subTest(thread=thread["number"], sample=s):
                    found = self.trace.SampleSearch(FIND_BY_PACKET_INDEX, t, -1, s, 0)
                    pc = packet["pc"] & ~3 if packet["has_pc"] else NO_PC
                    line = reference.line(s) if thread["number"] < self.threads else ""
                    self.assertEqual(found, [t, task_at(thread, s), s, packet["index"], line,
                                             pc, "", NO_PC])

    def test_every_packet_s_line_follows_the_tables(self):
        for name in SCENARIOS:
            with self.subTest(scenario=name):
                _, model = self.load(name)
                self.check_lines(model, {}, packet_counters(model))

    def test_counters_follow_the_lines_where_they_are_not_zero(self):
        _, model = self.load("counters")
        counters = packet_counters(model)
        self.assertTrue(any(any(c) for thread in counters.values() for c in thread))
        self.check_lines(model, {}, counters)
        lines = [self.trace.SampleSearch(FIND_BY_PACKET_INDEX, t, -1, s, 0)[4]
                 for t, thread in enumerate(model["threads"])
                 for s in range(len(thread["packets"]))]
        self.assertTrue(any(", Timer=" in line for line in lines))

    def test_the_nearest_packet_to_a_metric_value_is_the_first_at_or_above_it(self):
        _, model = self.load("counters")
        counters = packet_counters(model)
        rng = random.Random(131)
        for metric in (PACKET_INDEX_METRIC, PERFORMANCE_COUNTER_0):
            self.trace.SetTraceSettings(metric, RESOLUTION)
            for t, thread in enumerate(model["threads"]):
                values = [p["index"] if metric == PACKET_INDEX_METRIC
                          else counters[thread["number"]][s][metric]
                          for s, p in enumerate(thread["packets"])]
                reference = Reference(thread, {}, counters[thread["number"]])
                # Values on packets, between them and at either end, the last one of the thread.
                asked = [0, values[-1]] + [rng.randint(0, values[-1]) for _ in range(20)]
                for value in asked:
                    with self.subTest(metric=metric, thread=t, value=value):
                        s = next(k for k, v in enumerate(values) if v >= value)
                        found = self.trace.SampleSearch(FIND_NEAREST_TO_METRIC, t, -1, 0, value)
                        self.assertEqual(found[2:5], [s, values[s], reference.line(s)])

    def test_threads_without_a_thread_object_have_no_line(self):
        self.start(1)
        _, model = self.load("interleaved")
        self.assertTrue(any(thread["number"] > 0 for thread in model["threads"]))
        self.check_lines(model, {}, packet_counters(model))

    def test_symbols_of_the_history_name_pcs_and_pointers(self):
        raw, model = self.load("interleaved")
        symbols = {}
        for thread in model["threads"]:
            pcs = sorted({p["pc"] & ~3 for p in thread["packets"] if p["has_pc"]})
            pointers = sorted({p["data_low"] for p in thread["packets"]
                               if p["header"] >> 12 == MOVE})
            if not pcs:
                continue
            table = {pcs[0]: "first_%d" % thread["number"]}
            # A symbol at a PC of its own, one just below a pointer, and one that no value
            # reaches (further below every value than a symbol's reach).
            table[pcs[-1]] = "last_%d" % thread["number"]
            for pointer in pointers[:1]:
                table[max(pointer - 0x10, 0)] = "pointer_%d" % thread["number"]
            symbols[thread["number"]] = table
        write_symbols(raw[:-len(".raw")], symbols)
        # The stored history is reopened: its symbol file is read again.
        self.assertEqual(self.trace.LoadAndProcessEventData(raw), "")
        self.trace.SetTraceSettings(PACKET_INDEX_METRIC, RESOLUTION)
        self.check_lines(model, symbols, packet_counters(model))
        lines = [self.trace.SampleSearch(FIND_BY_PACKET_INDEX, t, -1, s, 0)[4]
                 for t, thread in enumerate(model["threads"])
                 for s in range(len(thread["packets"]))]
        self.assertTrue(any(" : first_" in line for line in lines))
        self.assertTrue(any("+ 0x" in line for line in lines))

    def test_a_sample_or_thread_past_the_trace_s_is_refused(self):
        _, model = self.load("ulvix")
        count = len(model["threads"][0]["packets"])
        with self.assertRaises(XQscript.Error) as raised:
            self.trace.SampleSearch(FIND_BY_PACKET_INDEX, 0, -1, count, 0)
        self.assertEqual(message_of(raised.exception), "The sample number specified is not valid")
        with self.assertRaises(XQscript.Error) as raised:
            self.trace.SampleSearch(FIND_BY_PACKET_INDEX, len(model["threads"]), -1, 0, 0)
        self.assertEqual(message_of(raised.exception), "The thread number specified is not valid")


if __name__ == "__main__":
    unittest.main()
