"""Raw Korva real-time trace files read from python3 with the deliverable module: the files are
the scenarios of the Korva trace encoder (testing/korva_trace), whose records program lists the
records it wrote; every blob is unpacked with struct and compared with the packets those records
make, in the batches asked for."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import message_of

RECORDS_PROGRAM = os.environ.get("XQ_KORVA_TRACE_RECORDS", "")
PACKET = struct.Struct("=H8I")
# A control word whose top four bits name no record kind.
UNKNOWN_WORD = 0x9000


def encoded(name, raw):
    """Writes the scenario to the raw path; the encoder's records as (kind, numbers)."""
    if not os.path.isfile(RECORDS_PROGRAM):
        raise AssertionError("no Korva trace records program: XQ_KORVA_TRACE_RECORDS=%r"
                             % RECORDS_PROGRAM)
    done = subprocess.run([RECORDS_PROGRAM, name, raw], capture_output=True, text=True,
                          env=program_environment(), check=True)
    return [(line.split()[0], [int(field) for field in line.split()[1:]])
            for line in done.stdout.splitlines()]


def packet_of(record):
    """The packet a record makes, from the encoder's own words: a tag record's eight values, a
    data record's PC and tag words when written and the data words its kind carries."""
    kind, numbers = record
    if kind == "tag":
        return (numbers[0],) + tuple(numbers[1:9])
    word, has_pc, pc, has_tag, tag, data_words, low, high = numbers
    return (word, pc if has_pc else 0, tag if has_tag else 0, low if data_words >= 1 else 0,
            high if data_words >= 2 else 0, 0, 0, 0, 0)


def unpacked(blob):
    if len(blob) % PACKET.size != 0:
        raise AssertionError("a blob of %d bytes holds no whole packets" % len(blob))
    return [PACKET.unpack_from(blob, offset) for offset in range(0, len(blob), PACKET.size)]


class XQRawTraceFileTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.xq = XQscript.CreateXQ()

    def tearDown(self):
        del self.xq
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.scratch.name, name)

    def raised(self, call):
        with self.assertRaises(XQscript.Error) as raised:
            call()
        return message_of(raised.exception)

    def batches(self, iterator):
        blobs = []
        while True:
            blob = self.xq.RTTRawNext(iterator)
            if blob is None:
                return blobs
            blobs.append(blob)

    def test_packets_equal_the_encoders_records_in_every_batch_size(self):
        for name in ("capture", "interleaved", "ulvix", "counters"):
            raw = self.path(name + ".raw")
            records = encoded(name, raw)
            expected = [packet_of(record) for record in records]
            handle = self.xq.RTTRawFileOpen(raw)
            self.assertEqual(self.xq.RTTRawSampleCount(handle), len(records))
            # A batch size near the top of the range makes no room for records the file lacks.
            for batch in (None, 1, 7, 100, len(records), 0, -5, 2**31 - 1):
                with self.subTest(scenario=name, batch=batch):
                    iterator = (self.xq.RTTRawBegin(handle) if batch is None
                                else self.xq.RTTRawBegin(handle, batch))
                    blobs = self.batches(iterator)
                    size = 100 if batch is None else max(batch, 1)
                    self.assertEqual(len(blobs), math.ceil(len(records) / size))
                    for blob in blobs[:-1]:
                        self.assertIsInstance(blob, bytes)
                        self.assertEqual(len(blob), size * PACKET.size)
                    got = [packet for blob in blobs for packet in unpacked(blob)]
                    self.assertEqual(got, expected)
                    # An iterator at the end stays there.
                    self.assertIsNone(self.xq.RTTRawNext(iterator))
            self.xq.RTTRawFileClose(handle)

    def test_handles_count_from_one_and_are_never_given_twice(self):
        # The module's handler lives as long as the process: a fresh python3 opens its first.
        raw = self.path("capture.raw")
        records = encoded("capture", raw)
        fresh = subprocess.run(
            [sys.executable, "-c", "import sys, XQscript\n"
             "xq = XQscript.CreateXQ()\n"
             "files = [xq.RTTRawFileOpen(sys.argv[1]) for _ in range(2)]\n"
             "xq.RTTRawFileClose(files[0])\n"
             "files.append(xq.RTTRawFileOpen(sys.argv[1]))\n"
             "print(files, [xq.RTTRawBegin(files[2]), xq.RTTRawBegin(files[1], 3)])\n", raw],
            capture_output=True, text=True, check=True)
        self.assertEqual(fresh.stdout, "[1, 2, 3] [1, 2]\n")
        # Here, after the other tests' files: each handle is the next, also after a close.
        first = self.xq.RTTRawFileOpen(raw)
        second = self.xq.RTTRawFileOpen(raw)
        self.assertEqual(second, first + 1)
        iterators = [self.xq.RTTRawBegin(first, 50), self.xq.RTTRawBegin(second, 50)]
        self.assertEqual(iterators[1], iterators[0] + 1)
        self.xq.RTTRawFileClose(first)
        self.assertEqual(self.xq.RTTRawFileOpen(raw), second + 1)
        self.assertEqual(self.xq.RTTRawBegin(second + 1), iterators[1] + 1)
        # The closed file's iterator went with it; the other file's still reads.
        self.assertEqual(self.raised(lambda: self.xq.RTTRawNext(iterators[0])),
                         "Invalid iterator - bad handle")
        self.assertEqual(unpacked(self.xq.RTTRawNext(iterators[1])),
                         [packet_of(record) for record in records[:50]])
        for call in (lambda: self.xq.RTTRawFileClose(first),
                     lambda: self.xq.RTTRawSampleCount(first),
                     lambda: self.xq.RTTRawBegin(first, 5), lambda: self.xq.RTTRawBegin(-1)):
            self.assertEqual(self.raised(call), "Invalid handle for raw trace data file")
        self.assertEqual(self.raised(lambda: self.xq.RTTRawNext(-7)),
                         "Invalid iterator - bad handle")

    def test_files_that_hold_no_records_are_refused(self):
        missing = self.path("missing.raw")
        self.assertEqual(self.raised(lambda: self.xq.RTTRawFileOpen(missing)),
                         "Couldn't open '%s'" % missing)
        self.assertEqual(self.raised(lambda: self.xq.RTTRawFileOpen(self.scratch.name)),
                         "Couldn't open '%s'" % self.scratch.name)
        empty = self.path("empty.raw")
        open(empty, "wb").close()
        self.assertEqual(self.raised(lambda: self.xq.RTTRawFileOpen(empty)),
                         "'%s does not contain any trace entries" % empty)
        # A failed open gives no handle away.
        encoded("ulvix", self.path("ulvix.raw"))
        before = self.xq.RTTRawFileOpen(self.path("ulvix.raw"))
        for path in (missing, empty):
            self.raised(lambda: self.xq.RTTRawFileOpen(path))
        self.assertEqual(self.xq.RTTRawFileOpen(self.path("ulvix.raw")), before + 1)

    def test_a_record_of_no_kind_ends_a_batch_and_fails_the_next(self):
        clean = self.path("capture.raw")
        records = encoded("capture", clean)
        with open(clean, "rb") as f:
            data = f.read()
        # The bad word after the first 150 records: the data start is found over the first 100.
        offset = 0
        lengths = []
        for record in records:
            kind, numbers = record
            if kind == "tag":
                lengths.append(2 + 2 * bin(numbers[0] & 0xFF).count("1"))
            else:
                word, has_pc, _, has_tag, _, data_words = numbers[:6]
                lengths.append(2 + 4 * (has_pc + has_tag + data_words))
        self.assertEqual(sum(lengths), len(data), "record lengths of the encoder's stream")
        offset = sum(lengths[:150])
        broken = self.path("broken.raw")
        with open(broken, "wb") as f:
            f.write(data[:offset] + struct.pack("<H", UNKNOWN_WORD) + data[offset:])
        handle = self.xq.RTTRawFileOpen(broken)
        text = ("Invalid raw trace file Unknown trace Entry encountered. Packet header = 0x%08x"
                % UNKNOWN_WORD)
        self.assertEqual(self.raised(lambda: self.xq.RTTRawSampleCount(handle)), text)
        iterator = self.xq.RTTRawBegin(handle, 100)
        expected = [packet_of(record) for record in records]
        self.assertEqual(unpacked(self.xq.RTTRawNext(iterator)), expected[:100])
        # The batch ends early at the bad record, then the next call fails on it, and again.
        self.assertEqual(unpacked(self.xq.RTTRawNext(iterator)), expected[100:150])
        for _ in range(2):
            self.assertEqual(self.raised(lambda: self.xq.RTTRawNext(iterator)), text)


if __name__ == "__main__":
    unittest.main()
