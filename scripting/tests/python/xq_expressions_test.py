"""XQ's expression operations from python3 on a demonstration probe: numbers and numeric texts
as text in a base and as numbers, a text naming nothing (the demonstration probe's program has no
symbols), breakpoint log expressions and the function-call time limit."""
import unittest

import XQscript

PROBE = "demo ARM board"
REASON = "Unknown symbol encountered"


class XQExpressionsTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.target = self.xq.AddTarget(PROBE)[0]

    def tearDown(self):
        self.xq.Disconnect()

    def test_texts_in_a_base(self):
        cases = [
            ("-1", 10, "-1"),
            ("-1", 16, "0xffffffff"),
            ("255", 2, "0b11111111"),
            ("8", 8, "010"),
            ("35", 36, "35"),
            ("0xffffffff", 36, "0xffffffff"),
            ("0xffffffff", 10, "4294967295"),
            ("35", 3, "1022 (base 3)"),
            ("1.5", 10, "1.5"),
            ("1.5", 16, "0x3ff8000000000000"),
            (-1, 16, "0xffffffff"),
            (2 ** 40, 16, "0x10000000000"),
            (3.25, 10, "3.25"),
        ]
        for expression, base, expected in cases:
            with self.subTest(expression=expression, base=base):
                self.assertEqual(self.xq.EvaluateExpressionInternal(expression, base), expected)
        self.assertEqual(self.xq.EvaluateExpression("-1"), "-1")
        self.assertEqual(self.xq.EvaluateExpression(17), "17")

    def test_a_text_that_is_no_number(self):
        message = "Unable to evaluate expression 'main + 4' : " + REASON
        # The text forms answer the failure's message.
        self.assertEqual(self.xq.EvaluateExpression("main + 4"), message)
        self.assertEqual(self.xq.EvaluateExpressionInternal("main + 4", 16), message)
        with self.assertRaises(XQscript.ExpressionEvaluationError) as raised:
            self.xq.EvaluateSymbol("main + 4")
        self.assertIsInstance(raised.exception, XQscript.InvalidArgError)
        self.assertIn(message, str(raised.exception))

    def test_numbers(self):
        self.assertEqual(self.xq.EvaluateSymbol("0x10"), 16)
        self.assertEqual(self.xq.EvaluateSymbol("-1"), -1)
        self.assertEqual(self.xq.EvaluateSymbol("0xffffffff"), 0xFFFFFFFF)
        self.assertEqual(self.xq.EvaluateSymbol(" 42 "), 42)
        self.assertEqual(self.xq.EvaluateSymbol(7), 7)
        self.assertEqual(self.xq.EvaluateSymbol("2.5"), 2.5)
        self.assertAlmostEqual(self.xq.EvaluateSymbol("0.1f"), 0.1, places=6)

    def test_without_a_target(self):
        self.xq.Disconnect()
        self.assertEqual(self.xq.EvaluateExpression("1"), "Invalid Target")
        with self.assertRaises(XQscript.TargetInvalid):
            self.xq.EvaluateSymbol("1")
        with self.assertRaises(XQscript.Error) as raised:
            self.xq.SetExpressionFunctionCallTimeout(3)
        self.assertIn("Failed to set function call timeout", str(raised.exception))

    def test_log_expressions(self):
        breakpoint = self.target + "b1"
        # The arguments are C expressions, their literals read as C reads them.
        self.assertEqual(
            self.xq.FormatExpression(breakpoint, '"n=%d", 10', "main.c:3"), "n=10\n")
        self.assertEqual(
            self.xq.FormatExpression(breakpoint, '"n=%d m=%x", (10 + 6) * 2, 0x10 | 1', "main.c:3"),
            "n=32 m=11\n")
        answer = self.xq.FormatExpression(breakpoint, '"n=%d", nothing', "main.c:3")
        head = ("The requested breakpoint at 'main.c:3' has an invalid Log expression "
                "'\"n=%d\", nothing'.\n")
        self.assertTrue(answer.startswith(head), answer)
        self.assertGreater(len(answer), len(head))

    def test_log_expressions_cast_floats_only_to_integers_that_hold_them(self):
        breakpoint = self.target + "b1"
        for text, expected in (('"%d|%d|%u", (int)2.9, (int)-2.9, (unsigned char)255.5',
                                "2|-2|255\n"),
                               ('"%x", (long long)-1.5', "ffffffffffffffff\n"),
                               # A literal beyond the doubles reads as infinity, as in gdb.
                               ('"%g", 1e400', "inf\n")):
            with self.subTest(text=text):
                self.assertEqual(self.xq.FormatExpression(breakpoint, text, "main.c:3"), expected)
        for text, error in (('"%d", (int)4294967296.0', "Unsupported type cast"),
                            ('"%d", (char)256.0', "Unsupported type cast"),
                            ('"%x", (long long)1e30', "Unsupported type cast"),
                            ('"%s", (char*)-1e30', "Unsupported type cast")):
            with self.subTest(text=text):
                self.assertEqual(self.xq.FormatExpression(breakpoint, text, "main.c:3"),
                                 "The requested breakpoint at 'main.c:3' has an invalid Log "
                                 "expression '%s'.\n%s" % (text, error))

    def test_function_call_timeout(self):
        self.assertIs(self.xq.SetExpressionFunctionCallTimeout(3), True)


if __name__ == "__main__":
    unittest.main()
