"""help() on the module: every public method and function of the script classes carries its
signatures, one line per overload, naming each parameter with its type. The names are the ones the
library's own messages quote, and the overloads are the ones the call dispatch knows."""
import inspect
import re
import unittest

import XQscript

CLASSES = ["XQ", "XQtiny", "RealTimeTraceData", "StatisticalProfiler", "IMipsTrigger", "Node",
           "NodeList", "NamedNodeMap"]
# Beyond what a script value holds: its conversion fails naming the parameter it came in.
TOO_LARGE = 2**200
SIGNATURE = re.compile(r"^(\w+)\((.*)\)(?: -> (.+))?$")


def split_parameters(text):
    """The parameters of one signature line, split at the commas outside template brackets."""
    parts, depth, current = [], 0, ""
    for character in text:
        depth += {"<": 1, ">": -1}.get(character, 0)
        if character == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += character
    if current.strip():
        parts.append(current.strip())
    return parts


def signatures(function):
    """[(name, [(type, parameter name, has a default)])] of the signature lines of a docstring."""
    lines = [line.strip() for line in (function.__doc__ or "").strip().splitlines()]
    result = []
    for line in lines:
        match = SIGNATURE.match(line)
        if match is None:
            raise AssertionError("not a signature line: %r" % line)
        parameters = []
        for parameter in split_parameters(match.group(2)):
            declared = parameter.split("=", 1)[0].strip()
            kind, _, name = declared.rpartition(" ")
            parameters.append((kind.strip(), name, "=" in parameter))
        result.append((match.group(1), parameters))
    return result


def public_methods(cls):
    for name, member in sorted(vars(cls).items()):
        if callable(member) and (not name.startswith("_") or name == "__init__"):
            yield name, member


def module_functions():
    for name, member in sorted(vars(XQscript).items()):
        if (inspect.isfunction(member) and member.__module__ == XQscript.__name__
                and not name.startswith("_")):
            yield name, member


def constructible(cls):
    """False for a class whose objects only the library makes."""
    try:
        cls.__init__(object())
    except AttributeError as error:
        return "No constructor defined" not in str(error)
    except Exception:
        pass
    return True


def dispatch_arities(function, receiver):
    """The argument counts of the prototypes that the call dispatch lists when no overload takes
    the arguments given, or None when the function has a single form."""
    arguments = ([receiver] if receiver else []) + [0] * 20
    try:
        function(*arguments)
    except TypeError as error:
        text = str(error)
    else:
        raise AssertionError("twenty arguments were accepted")
    if "Possible C/C++ prototypes are:" not in text:
        return None
    prototypes = text.split("Possible C/C++ prototypes are:", 1)[1].strip().splitlines()
    arities = []
    for prototype in prototypes:
        prototype = prototype.strip()
        inside = prototype[prototype.index("(") + 1:prototype.rindex(")")]
        arities.append(len(split_parameters(inside)))
    return sorted(arities)


class EveryMethodHasItsSignatures(unittest.TestCase):
    def check(self, owner, name, function):
        lines = signatures(function)
        self.assertTrue(lines, "%s.%s has no docstring" % (owner, name))
        for shown, parameters in lines:
            self.assertEqual(shown, name)
            for kind, parameter, _ in parameters:
                # An unnamed parameter would show its type alone, or a made-up argN.
                self.assertTrue(kind, "%s.%s: %r has no type" % (owner, name, parameter))
                self.assertRegex(parameter, r"^[A-Za-z_]\w*$")
                self.assertNotRegex(parameter, r"^arg\d+$")
            names = [parameter for _, parameter, _ in parameters]
            self.assertEqual(len(set(names)), len(names), "%s.%s: %s" % (owner, name, names))
        return lines

    def check_callable(self, owner, name, function, method):
        lines = self.check(owner, name, function)
        # The receiver is listed first, as self, typed with the script class.
        if method:
            for _, parameters in lines:
                self.assertEqual(parameters[0], (owner, "self", False))
        receiver = None if not method else object()
        arities = dispatch_arities(function, receiver)
        if arities is None:
            # One form: the Python signature names the same parameters.
            self.assertEqual(len(lines), 1, "%s.%s" % (owner, name))
            wrapper = [p for p in inspect.signature(function).parameters]
            self.assertEqual(wrapper, [p for _, p, _ in lines[0][1]], "%s.%s" % (owner, name))
        else:
                # The prototypes leave out the receiver.
            shift = 1 if method else 0
            # A line whose last parameters have defaults stands for one form per omitted default.
            shown = []
            for _, parameters in lines:
                defaults = sum(1 for _, _, default in parameters if default)
                shown += [len(parameters) - shift - d for d in range(defaults + 1)]
            self.assertEqual(sorted(shown), arities, "%s.%s" % (owner, name))

    def test_every_public_method_of_the_script_classes(self):
        counted = 0
        for owner in CLASSES:
            cls = getattr(XQscript, owner)
            for name, function in public_methods(cls):
                if name == "__init__" and not constructible(cls):
                    continue
                with self.subTest(cls=owner, method=name):
                    self.check_callable(owner, name, function, True)
                    counted += 1
        # XQ alone has several hundred methods: a walk that found few has missed the classes.
        self.assertGreater(counted, 400)

    def test_every_function_of_the_module(self):
        functions = dict(module_functions())
        for expected in ("CreateXQ", "CreateXQtiny", "SetThreadName"):
            self.assertIn(expected, functions)
        for name, function in functions.items():
            with self.subTest(function=name):
                self.check_callable("", name, function, False)

    def test_help_shows_the_parameter_names(self):
        shown = inspect.getdoc(XQscript.XQ.ReadMemoryBlock)
        self.assertEqual(shown.splitlines()[-1],
                         "ReadMemoryBlock(XQ self, Any address, Any count, int elementType, "
                         "Any memoryType, Any addressSpace) -> Scripting::Any")


def normalised(name):
    return name.replace("_", "").replace(" ", "").lower()


class NamesAgreeWithTheDocumentation(unittest.TestCase):
    # (class, method, the documented names of the arguments of its longest form)
    CASES = [
        ("XQ", "ReadMemoryBlock", ["address", "count", "element type", "memory type",
                                   "address space"]),
        ("XQ", "CopyData", ["source target", "source address", "element size", "element count",
                            "destination target", "destination address"]),
        ("XQ", "FrameEvaluateSymbol", ["level", "symbols", "format flags", "format argument",
                                       "options"]),
        ("XQ", "RunTarget", ["id"]),
        ("XQ", "StopTarget", ["id"]),
        ("XQ", "IsTargetRunning", ["id"]),
        ("XQ", "SetExpressionFunctionCallTimeout", ["time limit"]),
        ("XQ", "FormatExpression", ["breakpoint identifier", "expression", "location"]),
        ("XQ", "SetCurrentOverlay", ["area", "overlay"]),
        ("XQ", "ChannelReadBlock", ["channel", "count", "kind", "timeout", "byteOrder"]),
        ("XQtiny", "WriteMemoryBlock", ["Address", "ElementCount", "ElementSize", "Data",
                                        "MemoryType", "ASID"]),
        ("XQtiny", "TestMemory", ["Address", "Length", "Random", "ElementSize", "MemoryType"]),
        ("XQtiny", "ConfigureTrace", ["TraceCmd", "TraceType", "ConnectionOrSize",
                                      "ChannelOrPort", "Offset", "FileName"]),
        ("RealTimeTraceData", "LoadAndProcessEventData", ["file name", "progress"]),
        ("RealTimeTraceData", "Samples", ["thread index", "task record", "start", "end"]),
        ("RealTimeTraceData", "CachedSamples", ["thread index", "start", "end"]),
        ("RealTimeTraceData", "SampleSearch", ["operation", "thread index", "task", "sample",
                                               "metric value"]),
        ("StatisticalProfiler", "ProfileFromTraceFile", ["file name", "progress"]),
        ("StatisticalProfiler", "ReadFunctionSamples", ["first", "count"]),
    ]

    def test_the_longest_form_names_the_documented_arguments(self):
        for owner, method, documented in self.CASES:
            with self.subTest(method=owner + "." + method):
                forms = signatures(getattr(getattr(XQscript, owner), method))
                longest = max(forms, key=lambda form: len(form[1]))[1]
                self.assertEqual([normalised(name) for _, name, _ in longest[1:]],
                                 [normalised(name) for name in documented])


class NamesAgreeWithTheMessages(unittest.TestCase):
    """A bad argument is refused naming its parameter; the docstring names the parameter at that
    position the same way, and so does the method's documentation."""

    # (class, method, arguments with one bad value, its position, the documented name)
    CASES = [
        ("XQ", "ReadMemoryBlock", (0, TOO_LARGE), 1, "count"),
        ("XQ", "ReadMemoryBlock", (TOO_LARGE, 4), 0, "address"),
        ("XQ", "ReadMemoryBlock", (0, 4, 4, TOO_LARGE), 3, "memory type"),
        ("XQ", "ReadMemoryBlock", (0, 4, 4, 0, TOO_LARGE), 4, "address space"),
        ("XQ", "WriteMemoryBlock", (0, 1, 4, [0], 0, TOO_LARGE), 5, "address space"),
        ("XQ", "ReadString", (0, TOO_LARGE), 1, "length"),
        ("XQ", "WriteByte", (0, TOO_LARGE), 1, "value"),
        ("XQ", "ReadModWrite", (0, 1, TOO_LARGE), 2, "mask"),
        ("XQ", "InitMemory", (0, TOO_LARGE, 0, 0, 1), 1, "a"),
        ("XQ", "CopyData", ("a", TOO_LARGE, 4, 1, "b", 0), 1, "source address"),
        ("XQ", "CopyData", ("a", 0, 4, 1, "b", TOO_LARGE), 5, "destination address"),
        ("XQ", "SetOSFeature", ("t", TOO_LARGE, 1, 1), 1, "osTypes"),
        ("XQ", "GetBreakpointAffectedData", (TOO_LARGE, 0, 0), 0, "start"),
        ("XQ", "LoadBinaryFileEx", ("f", 0, TOO_LARGE), 2, "offset"),
        ("XQtiny", "ReadMemoryBlock", (0, -1), 1, "Count"),
        ("XQtiny", "ReadMemoryBlock", (0, 1, -1), 2, "ElementSize"),
        ("XQtiny", "ReadMemoryBlock", (0, 1, 4, TOO_LARGE), 3, "MemoryType"),
        ("XQtiny", "ReadMemoryBlock", (0, 1, 4, 0, TOO_LARGE), 4, "ASID"),
        ("XQtiny", "WriteMemoryBlock", (0, -1, 4, b""), 1, "ElementCount"),
        ("XQtiny", "FillMemory", (0, -1, 0), 1, "Count"),
        ("XQtiny", "TestMemory", (0, -1, False), 1, "Length"),
        ("XQtiny", "ReadModWrite", (0, 1, -1), 2, "Mask"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.objects = {"XQ": XQscript.CreateXQ(), "XQtiny": XQscript.CreateXQtiny()}

    @classmethod
    def tearDownClass(cls):
        cls.objects["XQ"].Disconnect()

    def test_the_refused_parameter_is_named_as_in_the_docstring(self):
        for owner, method, arguments, position, documented in self.CASES:
            with self.subTest(method=owner + "." + method, position=position):
                function = getattr(self.objects[owner], method)
                with self.assertRaises(XQscript.InvalidArgError) as caught:
                    function(*arguments)
                quoted = re.search(r" in parameter '(\w+)'$", str(caught.exception))
                self.assertIsNotNone(quoted, str(caught.exception))
                forms = [p for _, p in signatures(function) if len(p) == len(arguments) + 1]
                self.assertEqual(len(forms), 1, "one form takes %d arguments" % len(arguments))
                shown = forms[0][position + 1][1]
                self.assertEqual(quoted.group(1), shown)
                self.assertEqual(normalised(shown), normalised(documented))


if __name__ == "__main__":
    unittest.main()
