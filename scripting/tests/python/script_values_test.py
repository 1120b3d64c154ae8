"""Python values crossing into the library and back, through the test module script_values_probe
(built from the same value interface as _XQscript)."""
import array
import enum
import gc
import logging
import struct
import subprocess
import sys
import threading
import traceback
import unittest
import weakref

import _script_values_probe
import script_values_probe as probe

EMPTY = 0
BOOL = 0x10101
INT32, UINT32, INT64, UINT64 = 0x28204, 0x20204, 0x28208, 0x20208
INT128, UINT128 = 0x28210, 0x20210
DOUBLE, COMPLEX, STRING = 0x38308, 0x48410, 0x50500
PY_LIST, PY_TUPLE, PY_SEQUENCE = 0x464700, 0x464701, 0x464702
PY_DICT, PY_BLOB, PY_SLICE, PY_OBJECT = 0x494700, 0x480700, 0x470701, 0x470700


def native_item(type_word, payload):
    """One value in the library's binary stream form."""
    return b"1" + struct.pack("<I", type_word) + payload


class Colour(enum.IntEnum):
    RED = 7


class Count(int):
    pass


class IntegerTest(unittest.TestCase):
    LADDER = [
        (0, INT32), (2**31 - 1, INT32), (-2**31, INT32),
        (2**31, UINT32), (2**32 - 1, UINT32),
        (2**32, INT64), (-2**31 - 1, INT64), (2**63 - 1, INT64), (-2**63, INT64),
        (2**63, UINT64), (2**64 - 1, UINT64),
        (2**64, UINT128), (2**100 + 12345, UINT128), (2**128 - 1, UINT128),
        (-2**63 - 1, INT128), (-(2**64), INT128), (-(2**64) - 1, INT128), (-2**127, INT128),
    ]

    def test_every_ladder_edge_takes_the_narrowest_word_and_comes_back_equal(self):
        for number, word in self.LADDER:
            with self.subTest(number=number):
                self.assertEqual(probe.TypeWord(number), word)
                back = probe.Echo(number)
                self.assertIs(type(back), int)
                self.assertEqual(back, number)
                self.assertEqual(probe.Text(number), str(number))

    def test_integers_beyond_128_bits_are_refused_with_the_parameter_name(self):
        for number in (2**128, -2**127 - 1, 2**200, -(2**128)):
            with self.subTest(number=number):
                with self.assertRaises(probe.InvalidConversion) as caught:
                    probe.Echo(number)
                self.assertIn("in parameter 'value'", str(caught.exception))

    def test_native_integers_of_every_width_reach_python_as_int(self):
        cases = [
            (0x20201, struct.pack("<B", 255), 255), (0x28201, struct.pack("<b", -1), -1),
            (0x20202, struct.pack("<H", 65535), 65535), (0x28202, struct.pack("<h", -2), -2),
            (UINT32, struct.pack("<I", 0x7FFFFFFF), 0x7FFFFFFF),
            (UINT32, struct.pack("<I", 0x80000000), 0x80000000),
            (INT64, struct.pack("<q", -1), -1), (UINT64, struct.pack("<Q", 2**64 - 1), 2**64 - 1),
        ]
        for word, payload, expected in cases:
            with self.subTest(word=hex(word), expected=expected):
                value = probe.FromBinary(native_item(word, payload))
                self.assertIs(type(value), int)
                self.assertEqual(value, expected)

    def test_128_bit_text_reads_as_int_with_base_16_does(self):
        for text in ("0x0", "0x7fffffffffffffffffffffffffffffff", "-0x80000000000000000000000000000000",
                     "0x123456789abcdef0fedcba9876543210", "-0x1"):
            with self.subTest(text=text):
                self.assertEqual(probe.ToLargeInt(text), int(text, 16))

    def test_bool_is_exact_and_int_subclasses_are_integers(self):
        self.assertEqual(probe.TypeWord(True), BOOL)
        self.assertIs(probe.Echo(True), True)
        self.assertIs(probe.Echo(False), False)
        for number in (Colour.RED, Count(7), 1):
            with self.subTest(number=number):
                self.assertEqual(probe.TypeWord(number), INT32)
                back = probe.Echo(number)
                self.assertIs(type(back), int)
                self.assertEqual(back, 7 if number != 1 else 1)
        # bool cannot be subclassed in Python 3, so the exact-type test has no other case.
        with self.assertRaises(TypeError):
            type("Truthy", (bool,), {})


class ScalarTest(unittest.TestCase):
    def test_floats_and_complex_numbers(self):
        cases = [(1.5, DOUBLE), (-0.0, DOUBLE), (float("inf"), DOUBLE), (1 + 2j, COMPLEX)]
        for number, word in cases:
            with self.subTest(number=number):
                self.assertEqual(probe.TypeWord(number), word)
                self.assertEqual(probe.Echo(number), number)
                self.assertIs(type(probe.Echo(number)), type(number))
        self.assertEqual(probe.FromBinary(native_item(0x38304, struct.pack("<f", 0.25))), 0.25)

    def test_none_is_the_empty_value(self):
        self.assertEqual(probe.TypeWord(None), EMPTY)
        self.assertIsNone(probe.Echo(None))
        self.assertEqual(probe.Size(None), 0)

    def test_float_to_integer_conversions(self):
        self.assertEqual(probe.ToInteger(2.9), 2)
        self.assertEqual(probe.ToInteger(-2.9), -2)
        for number in (float("nan"), float("inf"), 1e300):
            with self.subTest(number=number):
                with self.assertRaises(probe.InvalidConversion):
                    probe.ToInteger(number)


class TextTest(unittest.TestCase):
    def test_str_crosses_as_utf8(self):
        for text in ("", "plain", "h\u00e9llo", "\u65e5\u672c\u8a9e", "emoji \U0001F600", "nul\0inside"):
            with self.subTest(text=text):
                self.assertEqual(probe.TypeWord(text), STRING)
                self.assertEqual(probe.Echo(text), text)
                self.assertEqual(probe.TextLength(text), len(text.encode("utf-8")))
                self.assertEqual(probe.EchoText(text), text)

    def test_bytes_cross_as_raw_data_and_a_text_parameter_takes_their_bytes(self):
        for raw in (b"", b"ascii", b"\xff\xfe\x00\x80", "\u00e9".encode("utf-8")):
            with self.subTest(raw=raw):
                # Raw data, as bytearray and memoryview are: never a text.
                self.assertEqual(probe.TypeWord(raw), PY_BLOB)
                self.assertIs(probe.Echo(raw), raw)
                self.assertEqual(probe.Native(raw), raw)
                self.assertIsInstance(probe.Native(raw), bytes)
                # A text parameter takes the very bytes; read back as text, they are escaped.
                self.assertEqual(probe.TextLength(raw), len(raw))
                back = probe.EchoText(raw)
                self.assertIsInstance(back, str)
                self.assertEqual(back.encode("utf-8", "surrogateescape"), raw)
                self.assertEqual(probe.TextLength(back), len(raw))

    def test_lone_surrogates_outside_the_escape_range_are_refused(self):
        for text in ("\ud800", "a\udfff"):
            with self.subTest(text=ascii(text)):
                with self.assertRaises(UnicodeEncodeError):
                    probe.Echo(text)
                with self.assertRaises(UnicodeEncodeError):
                    probe.EchoText(text)

    def test_a_text_parameter_takes_the_str_of_any_other_object(self):
        self.assertEqual(probe.EchoText(5), "5")
        self.assertEqual(probe.EchoText([1, "a"]), "[1, 'a']")


class ContainerTest(unittest.TestCase):
    def test_type_words_of_held_objects(self):
        data = {"k": 1}
        cases = [
            ([1], PY_LIST), ((1,), PY_TUPLE), (range(3), PY_SEQUENCE), (data, PY_DICT),
            ({1, 2}, PY_LIST), (frozenset([1]), PY_LIST),
            (data.keys(), PY_LIST), (data.values(), PY_LIST), (data.items(), PY_LIST),
            (bytearray(b"x"), PY_BLOB), (memoryview(b"x"), PY_BLOB), (array.array("H", [1]), PY_BLOB),
            (slice(1, 2), PY_SLICE), (object(), PY_OBJECT), (len, PY_OBJECT),
        ]
        for obj, word in cases:
            with self.subTest(obj=obj):
                self.assertEqual(probe.TypeWord(obj), word)

    def test_held_objects_come_back_as_themselves(self):
        for obj in ([1, 2], (1, "a"), {"a": 1}, bytearray(b"ab"), slice(1, 5, 2), object()):
            with self.subTest(obj=obj):
                self.assertIs(probe.Echo(obj), obj)

    def test_native_copies_read_through_the_held_objects(self):
        data = {"b": 2, "a": 1}
        cases = [
            ([1, "x", 2.5, None, [True]], [1, "x", 2.5, None, [True]]),
            ((1, (2, 3)), [1, [2, 3]]),
            (range(3), [0, 1, 2]),
            ({"a": 1, "b": [1, "x"], "c": {"d": b"e"}}, {"a": 1, "b": [1, "x"], "c": {"d": b"e"}}),
            ({3}, [3]), (frozenset(["only"]), ["only"]),
            (data.keys(), ["b", "a"]), (data.values(), [2, 1]), (data.items(), [["b", 2], ["a", 1]]),
            (bytearray(b"\x00\xff"), b"\x00\xff"), (memoryview(b"xyz")[1:], b"yz"),
            (array.array("H", [1, 2]), array.array("H", [1, 2]).tobytes()),
        ]
        for obj, expected in cases:
            with self.subTest(obj=obj):
                self.assertEqual(probe.Native(obj), expected)

    def test_native_typed_lists_and_maps_reach_python(self):
        def typed_list(word, elements):
            return native_item(word, struct.pack("<I", len(elements)) + b"".join(elements))

        def text(value):
            return native_item(STRING, struct.pack("<I", len(value)) + value)

        cases = [
            (typed_list(0x64500, [text(b"a"), text(b"\xff")]), ["a", "\udcff"]),
            (typed_list(0x6c410, [native_item(COMPLEX, struct.pack("<dd", 1, -2))]), [1 - 2j]),
            (typed_list(0x6c304, [native_item(0x38304, struct.pack("<f", 0.5))]), [0.5]),
            (typed_list(0x6c202, [native_item(0x28202, struct.pack("<h", -3))]), [-3]),
            (typed_list(0x64700, [text(b"x"), native_item(BOOL, b"\x01")]), ["x", True]),
        ]
        for item, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(probe.FromBinary(item), expected)
        self.assertEqual(probe.TextMap({"b": 2, "a": [1, 2], 3: "c"}), {"3": "c", "a": "(1, 2)", "b": "2"})

    def test_a_long_list_leaves_the_collector_as_it_found_it(self):
        # The collector pauses while a long list is built, then is back as it was.
        elements = [native_item(INT32, struct.pack("<i", i)) for i in range(5000)]
        item = native_item(0x64700, struct.pack("<I", len(elements)) + b"".join(elements))
        was = gc.isenabled()
        try:
            for enabled in (True, False, True):
                if enabled:
                    gc.enable()
                else:
                    gc.disable()
                with self.subTest(enabled=enabled):
                    self.assertEqual(probe.FromBinary(item), list(range(5000)))
                    self.assertEqual(gc.isenabled(), enabled)
        finally:
            if was:
                gc.enable()
            else:
                gc.disable()

    def test_a_set_keeps_the_interpreter_iteration_order(self):
        values = {"x", "y", "z", 10, 20}
        self.assertEqual(probe.Native(values), list(values))

    def test_elements_items_and_sizes(self):
        self.assertEqual(probe.Element(["x", 2], 0), "x")
        self.assertEqual(probe.Element(range(10, 20), 3), 13)
        self.assertEqual(probe.Element(5, 0), 5)
        self.assertEqual(probe.Items({"a": 1, 2: "b"}), [["a", 1], [2, "b"]])
        self.assertEqual(probe.Size((1, 2, 3)), 3)
        self.assertEqual(probe.Size(object()), 1)

    def test_element_access_failures(self):
        with self.assertRaises(IndexError) as caught:
            probe.Element([1, 2, 3], -1)
        self.assertIn("-1", str(caught.exception))
        with self.assertRaises(IndexError):
            probe.Element([1, 2, 3], 3)
        with self.assertRaises(probe.InvalidArgError):
            probe.Element(5, 1)
        with self.assertRaises(probe.InvalidArgError):
            probe.Items([1])

    def test_set_element_writes_into_the_held_list(self):
        values = [1, 2, 3]
        probe.SetElement(values, 1, "two")
        self.assertEqual(values, [1, "two", 3])
        with self.assertRaises(TypeError):
            probe.SetElement((1, 2), 0, 5)

    def test_slices_and_other_objects_stay_objects(self):
        s = slice(1, 9, 2)
        self.assertEqual(probe.GetAttribute(s, "step"), 2)
        self.assertEqual(probe.Text([1, 2]), "(1, 2)")


def typed(value):
    """The value with each scalar as (type name, value) and each list as a list of those."""
    if isinstance(value, list):
        return [typed(element) for element in value]
    return (type(value).__name__, value)


class PackedListTest(unittest.TestCase):
    def test_a_packed_list_reaches_python_as_the_values_it_holds(self):
        # Texts of every length about the eight bytes that tell texts apart, texts that differ
        # only past them, text that is not UTF-8 and text that is, numbers at the edges of their
        # widths, bytes, empty lists, lists in lists; then many thousands of texts, each one
        # twice and far apart, and the first ones again.
        texts = ["", "a", "sp", "abcdefg", "abcdefgh", "abcdefgh1", "abcdefgh2", "abcdefgh1",
                 "x" * 300, "\udcff\udcfe", "\u00e9t\u00e9", "\x00"]
        many = ["t%d" % i for i in range(6000)]
        elements = (texts + [0, 1, 256, 2**31, 2**32 - 1, 2**32, 2**64 - 1]
                    + [["sp", "", "-8"], b"\x00\x80\xff", b"", [], [[], ["a"], 7, [[[]]]]]
                    + many + [[t, 4] for t in reversed(many)] + texts)
        expected = [list(e) if isinstance(e, bytes) else e for e in elements]
        self.assertEqual(typed(probe.Packed(elements)), typed(expected))

    def test_a_list_made_in_parts_reaches_python_whole_and_in_order(self):
        # Parts of one element, of a few, and one part holding everything; an empty list.
        elements = (["sp", 2**32, b"\x01", [["ra"], 7]] * 3000
                    + ["t%d" % i for i in range(5000)])
        expected = [list(e) if isinstance(e, bytes) else e for e in elements]
        for size in (1, 7, 4096, len(elements)):
            self.assertEqual(typed(probe.PackedInParts(elements, size, -1)), typed(expected),
                             size)
        self.assertEqual(probe.PackedInParts([], 5, -1), [])

    def test_a_part_that_cannot_be_made_fails_the_whole_list(self):
        elements = list(range(300, 400))
        for failing in (0, 3):
            with self.assertRaises(probe.Error) as raised:
                probe.PackedInParts(elements, 10, failing)
            self.assertEqual(str(raised.exception), "part %d could not be made" % failing)
        # Failing past the last part is never reached.
        self.assertEqual(probe.PackedInParts(elements, 10, 10), elements)


class BlobTest(unittest.TestCase):
    def test_a_blob_holds_the_buffer_open_until_the_library_drops_it(self):
        buffer = bytearray(b"abc")
        probe.KeepBlob(buffer)
        with self.assertRaises(BufferError):
            buffer.append(1)  # a buffer with an export cannot change size
        self.assertEqual(probe.KeptBlob(), b"abc")
        probe.DropOnWorker()
        buffer.append(0x64)
        self.assertEqual(buffer, b"abcd")

    def test_a_blob_keeps_its_object_alive(self):
        class Buffer(bytearray):
            pass

        buffer = Buffer(b"kept")
        ref = weakref.ref(buffer)
        probe.KeepBlob(buffer)
        del buffer
        gc.collect()
        self.assertIsNotNone(ref())
        self.assertEqual(probe.KeptBlob(), b"kept")
        probe.DropOnWorker()
        gc.collect()
        self.assertIsNone(ref())

    def test_a_buffer_that_is_not_contiguous_is_refused_by_python(self):
        with self.assertRaises(BufferError):
            probe.Native(memoryview(b"abcdef")[::2])


class ElementBlockTest(unittest.TestCase):
    FORMATS = [(1, "B"), (2, "H"), (4, "I"), (8, "Q"), (-1, "b"), (-2, "h"), (-4, "i"), (-8, "q"),
               (32, "f"), (64, "d")]

    def sample(self, code, fmt):
        if fmt in "fd":
            return [0.0, -1.5, 2.25, 1024.0]
        bits = 8 * struct.calcsize(fmt)
        if fmt.islower():
            return [0, 1, -1, 2**(bits - 1) - 1, -2**(bits - 1)]
        return [0, 1, 2**bits - 1, 2**(bits - 1)]

    def test_blocks_pack_as_struct_does(self):
        for code, fmt in self.FORMATS:
            values = self.sample(code, fmt)
            packed = struct.pack("=%d%s" % (len(values), fmt), *values)
            with self.subTest(code=code):
                self.assertEqual(probe.Block(values, code), packed)
                self.assertEqual(probe.Block(tuple(values), code), packed)
                self.assertEqual(probe.List(packed, code), values)
                self.assertEqual(probe.RoundTrip(values, code), values)
                self.assertEqual(probe.RoundTripUnderGuard(values, code), values)

    def test_raw_bytes_are_a_blob(self):
        self.assertEqual(probe.List(b"\x01\x02\x03\x04", 0), b"\x01\x02\x03\x04")
        self.assertEqual(probe.Block(bytearray(b"\x00\xff"), 0), b"\x00\xff")
        self.assertEqual(probe.Block(b"ab", 1), b"ab")
        self.assertEqual(probe.List(b"\x01\x02\x03\x04", 2),
                         list(struct.unpack("=2H", b"\x01\x02\x03\x04")))

    def test_a_list_of_ints_reads_as_each_int_on_its_own_would(self):
        # Ints within 64 bits are read with the list at once; a wider int, a bool or a float
        # takes the whole list element by element. Each way keeps an int's low eight bits.
        ints = [0, 1, 255, 256, -1, -256, 0x1FF, 2**31, -2**31, 2**62, -2**63, 2**63 - 1]
        whole = probe.Block(ints, 1)
        self.assertEqual(whole, bytes(v & 0xFF for v in ints))
        self.assertEqual(probe.Block(tuple(ints), 1), whole)
        for other, byte in ((2**63 + 7, 7), (2**64 + 5, 5), (-2**64 - 1, 0xFF), (True, 1),
                            (3.0, 3)):
            with self.subTest(other=other):
                self.assertEqual(probe.Block(ints + [other], 1), whole + bytes([byte]))
                self.assertEqual(probe.Block([other] + ints, 1), bytes([byte]) + whole)

    def test_block_failures(self):
        self.assertEqual(probe.Block([1, 256], 1), b"\x01\x00")
        with self.assertRaises(probe.InvalidConversion) as caught:
            probe.Block("ab", 2)
        self.assertIn("Can't convert string to list of elements of size 2", str(caught.exception))
        with self.assertRaises(probe.InvalidArgError) as caught:
            probe.Block([1], 3)
        self.assertIn("Element Type 3 is invalid", str(caught.exception))


class BinaryFormTest(unittest.TestCase):
    def test_values_write_and_read_the_binary_form(self):
        self.assertEqual(probe.ToBinary(5), native_item(INT32, struct.pack("<i", 5)))
        self.assertEqual(probe.ToBinary("ab"), native_item(STRING, struct.pack("<I", 2) + b"ab"))
        for value in (5, -7, 2**40, True, 1.5, 1 - 1j, "text", [1, "x", [2.0]]):
            with self.subTest(value=value):
                self.assertEqual(probe.FromBinary(probe.ToBinary(value)), value)
        self.assertIsNone(probe.FromBinary(b"2" + struct.pack("<I", INT32) + b"\0" * 4))


class CallTest(unittest.TestCase):
    def test_has_method(self):
        class Target:
            attribute = 5

            def method(self):
                return 1

        target = Target()
        self.assertTrue(probe.HasMethod(target, "method"))
        self.assertFalse(probe.HasMethod(target, "attribute"))
        self.assertFalse(probe.HasMethod(target, "missing"))
        self.assertEqual(probe.Echo(3), 3)  # no error was left pending

    def test_call_arguments(self):
        def collect(*args):
            return list(args)

        cases = [((1, "a"), [1, "a"]), ([1, 2], [1, 2]), (5, [5]), (None, []), ("one", ["one"])]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(probe.CallObject(collect, arguments), expected)

    def test_methods_and_attributes(self):
        class Target:
            def scale(self, a, b):
                return a * b

        target = Target()
        self.assertEqual(probe.CallMethod(target, "scale", (3, 4)), 12)
        probe.SetAttribute(target, "colour", [1, 2])
        self.assertEqual(target.colour, [1, 2])
        self.assertEqual(probe.GetAttribute(target, "colour"), [1, 2])
        with self.assertRaises(probe.InvalidArgError):
            probe.CallMethod(5, "scale", None)

    def test_python_errors_come_back_as_themselves_with_their_traceback(self):
        class Target:
            def failing_member(self):
                raise AttributeError("inner detail")

        # assertRaises drops the traceback, so the error is caught by hand.
        try:
            probe.CallMethod(Target(), "failing_member", None)
        except AttributeError as error:
            self.assertEqual(str(error), "inner detail")
            frames = [frame.name for frame in traceback.extract_tb(error.__traceback__)]
            self.assertEqual(frames[-1], "failing_member")
        else:
            self.fail("no AttributeError")
        with self.assertRaises(AttributeError):
            probe.GetAttribute(Target(), "missing")
        with self.assertRaises(TypeError):
            probe.CallObject(len, (1, 2))

    def test_the_library_reads_a_python_error_as_its_representation(self):
        def fail(*args):
            raise KeyError("missing key")

        self.assertEqual(probe.FailureText(fail, None), repr(KeyError("missing key")))
        self.assertEqual(probe.FailureText(len, [[1]]), "")
        self.assertEqual(probe.FailureText(probe.RaiseWithoutPythonError, None),
                         "RuntimeError('PyErr_Fetch failed whilst retrieving error information')")

    def test_objects_are_called_from_a_library_thread(self):
        seen = []

        class Recorder:
            def record(self, value):
                seen.append((value, threading.get_ident()))
                return value * 2

        results = probe.CallOnWorker(Recorder(), "record", 21, 3)
        self.assertEqual(results, [42, 42, 42])
        self.assertEqual(len(seen), 3)
        self.assertNotEqual(seen[0][1], threading.get_ident())

    def test_a_failure_on_a_library_thread_reaches_the_caller(self):
        class Target:
            def fail(self):
                raise ValueError("from the worker")

        with self.assertRaises(ValueError) as caught:
            probe.CallOnWorker(Target(), "fail", None, 1)
        self.assertEqual(str(caught.exception), "from the worker")

    def test_loggers_serve_from_a_library_thread(self):
        records = []

        class Collect(logging.Handler):
            def emit(self, record):
                records.append(record)

        logger = logging.getLogger("script_values_test.worker")
        logger.propagate = False
        logger.setLevel(logging.INFO)
        logger.addHandler(Collect())
        probe.CallOnWorker(logger, "log", (logging.WARNING, "from the library"), 2)
        self.assertEqual([r.getMessage() for r in records], ["from the library"] * 2)
        self.assertNotEqual(records[0].thread, threading.get_ident())
        self.assertEqual(probe.CallOnWorker(logger, "getEffectiveLevel", None, 1), [logging.INFO])
        child = probe.CallOnWorker(logger, "getChild", "channel", 1)[0]
        self.assertIs(child, logging.getLogger("script_values_test.worker.channel"))

    def test_the_last_reference_may_go_on_a_library_thread(self):
        class Held:
            pass

        held = Held()
        ref = weakref.ref(held)
        probe.Keep(held)
        del held
        gc.collect()
        self.assertIsNotNone(ref())
        probe.DropOnWorker()
        gc.collect()
        self.assertIsNone(ref())


class LifetimeTest(unittest.TestCase):
    def test_values_the_library_still_holds_at_exit_are_abandoned_safely(self):
        # The library's copies outlive the interpreter; releasing them then must not touch it.
        script = ("import script_values_probe as p\n"
                  "p.Keep([object(), {'k': bytearray(b'v')}])\n"
                  "p.KeepBlob(bytearray(b'open buffer'))\n"
                  "print('kept')\n")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "kept\n", ""))


class ExceptionTest(unittest.TestCase):
    # (class, base); the root's base is Exception.
    CLASSES = [
        ("Error", Exception), ("BreakpointError", "Error"), ("CommsBaseError", "Error"),
        ("ExecutionStateError", "Error"), ("InvalidArgError", "Error"),
        ("OperationCancelled", "Error"), ("ProfilerError", "Error"), ("NotAnELF", "Error"),
        ("ProgramFileError", "Error"), ("TargetError", "Error"), ("ThreadInvalidError", "Error"),
        ("ArgumentNotSuppliedError", "InvalidArgError"), ("AssertionFailed", "TargetError"),
        ("CallBackError", "InvalidArgError"), ("CommsError", "CommsBaseError"),
        ("CommsProbeError", "CommsBaseError"), ("CommsTargetError", "CommsBaseError"),
        ("CoreDisabled", "TargetError"), ("CoreOffline", "TargetError"),
        ("ExpressionEvaluationError", "InvalidArgError"), ("InvalidConversion", "InvalidArgError"),
        ("LoadProgramFileError", "TargetError"), ("ResetOccurred", "TargetError"),
        ("TargetAlreadyConnected", "TargetError"), ("TargetDisconnected", "TargetError"),
        ("TargetInvalid", "TargetError"), ("TargetNotFound", "TargetError"),
        ("UnrecoverableMemoryFault", "TargetError"),
        ("LoadProgramFileNonFatalError", "LoadProgramFileError"),
    ]
    # (class, category, code); every one derives from CommsError (3), CommsProbeError (1) or
    # CommsTargetError (2).
    PROTOCOL = [
        ("CommsBadChannelNumberError", 3, 17), ("CommsDeviceInUseError", 3, 3),
        ("CommsDeviceNotFoundError", 3, 1), ("CommsNoTransportFoundError", 3, 7),
        ("CommsPayloadMissingError", 3, 9), ("CommsPayloadShortError", 3, 16),
        ("CommsRegisterInvalidDataSizeError", 3, 8), ("CommsSimInUseError", 3, 6),
        ("CommsSimNotFoundError", 3, 5), ("CommsTimeoutError", 3, 2),
        ("CommsUnsupportedError", 3, 18), ("CommsUserAbortError", 3, 4),
        ("CommsProbeConnectionRefusedError", 1, 11), ("CommsProbeFatalError", 1, 5),
        ("CommsProbeFlashDataBadError", 1, 6), ("CommsProbeFlashEraseError", 1, 2),
        ("CommsProbeFlashImageCorruptError", 1, 4), ("CommsProbeFlashWriteError", 1, 3),
        ("CommsProbeTimeoutError", 1, 1),
        ("CommsTargetAddressError", 2, 4), ("CommsTargetChannelBufferEmptyError", 2, 7),
        ("CommsTargetChannelBufferFullError", 2, 6), ("CommsTargetCheckInquiryError", 2, 10),
        ("CommsTargetCommandNotAvailableError", 2, 9), ("CommsTargetCommandUnknownError", 2, 2),
        ("CommsTargetCountError", 2, 5), ("CommsTargetFatalError", 2, 1),
        ("CommsTargetJtagIncompatibleError", 2, 12), ("CommsTargetMmuAddressNotMappedError", 2, 13),
        ("CommsTargetPyrnMemoryFaultError", 2, 11), ("CommsTargetParameterError", 2, 3),
        ("CommsTargetRejectedBusyError", 2, 8), ("CommsTargetThread0BusError", 2, 16),
        ("CommsTargetThread0JtagError", 2, 32), ("CommsTargetThread1BusError", 2, 17),
        ("CommsTargetThread1JtagError", 2, 33), ("CommsTargetThread2BusError", 2, 18),
        ("CommsTargetThread2JtagError", 2, 34), ("CommsTargetThread3BusError", 2, 19),
        ("CommsTargetThread3JtagError", 2, 35),
    ]
    CATEGORY_CLASS = {1: "CommsProbeError", 2: "CommsTargetError", 3: "CommsError"}

    def test_module_classes_and_their_bases(self):
        for name, base in self.CLASSES:
            with self.subTest(name=name):
                cls = getattr(_script_values_probe, name)
                self.assertEqual(cls.__module__ + "." + cls.__name__, "_script_values_probe." + name)
                self.assertIs(getattr(probe, name), cls)
                expected = base if isinstance(base, type) else getattr(probe, base)
                self.assertIs(cls.__bases__[0], expected)

    def test_library_errors_arrive_as_their_classes(self):
        for name, _ in self.CLASSES:
            if name.startswith("Comms"):
                continue
            with self.subTest(name=name):
                with self.assertRaises(getattr(probe, name)) as caught:
                    probe.Raise(name, "went wrong", "size")
                self.assertIs(type(caught.exception), getattr(probe, name))
                if name != "ThreadInvalidError":
                    self.assertEqual(str(caught.exception), "went wrong in parameter 'size'")
                with self.assertRaises(probe.Error):
                    probe.Raise(name, "went wrong", "")

    def test_classes_outside_the_plain_constructor_arrive_as_their_classes(self):
        # Both have module classes of their own, caught through their bases too.
        cases = [("NoScriptSupport", probe.Error,
                  "NoScriptSupport : Cannot access foreign object without script support module in parameter 'obj'"),
                 ("FailedToConnectToProbe", probe.TargetError, "no probe in parameter 'obj'")]
        for name, base, text in cases:
            with self.subTest(name=name):
                with self.assertRaises(base) as caught:
                    probe.Raise(name, "no probe", "obj")
                self.assertIs(type(caught.exception), getattr(probe, name))
                self.assertIn(base, type(caught.exception).__bases__)
                self.assertEqual(str(caught.exception), text)

    def test_protocol_errors_arrive_as_their_classes(self):
        for name, category, code in self.PROTOCOL:
            with self.subTest(name=name):
                cls = getattr(probe, name)
                self.assertIs(cls.__bases__[0], getattr(probe, self.CATEGORY_CLASS[category]))
                with self.assertRaises(cls) as caught:
                    probe.RaiseProtocol(category, code, "detail text")
                self.assertIs(type(caught.exception), cls)
                self.assertIn("detail text", str(caught.exception))

    def test_protocol_codes_without_a_class_take_their_category(self):
        cases = [(2, 14, probe.CommsTargetError), (1, 7, probe.CommsProbeError),
                 (3, 10, probe.CommsError), (5, 1, probe.CommsBaseError),
                 (4, 1, probe.CommsBaseError)]
        for category, code, cls in cases:
            with self.subTest(category=category, code=code):
                with self.assertRaises(cls) as caught:
                    probe.RaiseProtocol(category, code, "")
                self.assertIs(type(caught.exception), cls)

    def test_other_failures(self):
        with self.assertRaises(IndexError) as caught:
            probe.RaiseOutOfRange("index 9")
        self.assertEqual(str(caught.exception), "index 9")
        with self.assertRaises(probe.Error) as caught:
            probe.RaiseStandard("plain failure")
        self.assertIs(type(caught.exception), probe.Error)
        self.assertEqual(str(caught.exception), "plain failure")
        with self.assertRaises(RuntimeError) as caught:
            probe.RaiseUnknown()
        self.assertEqual(str(caught.exception), "unknown exception")
        with self.assertRaises(RuntimeError) as caught:
            probe.RaiseWithoutPythonError()
        self.assertEqual(str(caught.exception), "PyErr_Fetch failed whilst retrieving error information")

    def test_messages_that_are_not_utf8_still_arrive(self):
        with self.assertRaises(probe.Error) as caught:
            probe.RaiseStandard(b"bad \xff byte")
        self.assertEqual(str(caught.exception), "bad \udcff byte")


class XQscriptModuleTest(unittest.TestCase):
    def test_the_module_has_the_exception_classes_and_the_calling_thread_function(self):
        import _XQscript
        import XQscript
        for name, base in ExceptionTest.CLASSES:
            with self.subTest(name=name):
                cls = getattr(XQscript, name)
                self.assertIs(cls, getattr(_XQscript, name))
                self.assertEqual(cls.__module__, "_XQscript")
        self.assertTrue(issubclass(XQscript.CommsTargetThread3JtagError, XQscript.Error))
        self.assertTrue(callable(XQscript.SetCallingThread))


if __name__ == "__main__":
    unittest.main()
