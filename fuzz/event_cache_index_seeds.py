#!/usr/bin/env python3
"""Writes seeds for event_cache_index_fuzz from the directories the event cache tests lay out:
a stored history of trace threads 0 and 2 (packets, context events, extra words, a thread table
with a name holding blanks and a line end, open and closed ranges, symbols), and the same with
one file changed as the load table changes it: another format, a thread above 3, a word for a
thread, a range naming no entry, counts and a name length past the file, a packet file ending
inside a packet, a list of another version.

Usage: event_cache_index_seeds.py <corpus folder>
"""
import os
import struct
import sys

STAMP = 1767225600
LISTS = []
for t in range(4):
    LISTS += ["event_packets%d" % t, "context_switches%d" % t, "extra_data%d" % t]
LISTS += ["perf_counters_bases", "perf_counters_deltas", "perf_counters_baseixs"]
NAMES = ["file_info.txt", "sym_info.txt", "processing_settings.txt"] + LISTS

TABLE = ("3\n0 0 0\n\n7 32 3\ntask with  blanks\nand a line end\n2147488308 14 3\n leading blank\n"
         "4\n0 4294967295 4294967295 4294967295 0\n12 40 13 40 1\n"
         "90 4294967295 4294967295 4294967295 1\n41 4294967295 4294967295 4294967295 2\n")
INFO = ("16\n%d\n4886718345\n12\n2\n0\n1\n-3\n" % STAMP + TABLE + "2\n2\n-5\n" + TABLE + "-1\n")
SYMBOLS = "4294967041\n2\n0\n2\n2147483648\nmain\n2147483904\n  indented (int)\n2\n1\n2680160256\nstart\n"
SETTINGS = "3\n0\n1\n0\n2\n0 1\n2 2\n"


def header(version):
    return struct.pack("<II", version, STAMP)


def packets(thread, count):
    return header(3) + b"".join(
        struct.pack("<HBBIIIII", 0x8000 | thread << 8 | i, i * 3 & 255, i * 5 & 255,
                    0x80000000 + 4 * i, i * 0x9E3779B1 & 0xFFFFFFFF, i, i // 3, 4 * i + thread)
        for i in range(count))


def contexts(count):
    return header(1) + b"".join(
        struct.pack("<11I", 10 * i, 10 * i + 9, 1000 * i, i % 2, 0x20080000 + i, i, 0, 0, 0, 0,
                    2 ** 32 - 11) for i in range(count))


def extra(count):
    return header(2) + b"".join(struct.pack("<I", 0xA0000000 + i) for i in range(count))


def directory(**changed):
    files = {"file_info.txt": INFO, "sym_info.txt": SYMBOLS, "processing_settings.txt": SETTINGS,
             "event_packets0": packets(0, 9), "context_switches0": contexts(3),
             "extra_data0": extra(5), "event_packets2": packets(2, 3),
             "context_switches2": contexts(2), "extra_data2": extra(0)}
    files.update(changed)
    out = b""
    for name, content in files.items():
        data = content.encode("latin-1") if isinstance(content, str) else content
        out += struct.pack("<BI", NAMES.index(name), len(data)) + data
    return out


SEEDS = {
    "stored": directory(),
    "format_15": directory(**{"file_info.txt": INFO.replace("16\n", "15\n", 1)}),
    "thread_above_3": directory(**{"file_info.txt": INFO.replace("\n2\n2\n", "\n4\n2\n", 1)}),
    "word_for_thread": directory(**{"file_info.txt": INFO.replace("\n2\n2\n", "\nx\n2\n", 1)}),
    "range_without_entry": directory(**{"file_info.txt": INFO.replace("12 40 13 40 1", "12 40 13 40 3", 1)}),
    "entry_count_past_file": directory(**{"file_info.txt": INFO.replace("-3\n3\n", "-3\n4294967295\n", 1)}),
    "name_past_file": directory(**{"file_info.txt": INFO.replace("7 32 3", "7 4294967295 3", 1)}),
    "symbols_past_file": directory(**{"sym_info.txt": SYMBOLS.replace("\n2\n0\n2\n", "\n2\n0\n4294967295\n", 1)}),
    "packet_cut": directory(**{"event_packets0": packets(0, 9) + b"12345"}),
    "packets_of_version_2": directory(**{"event_packets2": header(2) + packets(2, 3)[8:]}),
    "no_closing_mark": directory(**{"file_info.txt": INFO[:-3]}),
}

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
