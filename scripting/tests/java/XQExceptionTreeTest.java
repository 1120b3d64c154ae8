import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import com.marlstone.XQscript.probe.script_values_probe;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeSet;

// One exception tree in both languages: every exception class of the module is a nested class
// of XQscript with the chain of bases python3 sees, and each failure, raised by real calls over
// XQ-sim serving the simulated board (and by the test module for the classes no call raises),
// reaches Java as the class, chain and text it reaches a Python script with. python3 runs the
// same calls in a child process, against the same XQ-sim.
public class XQExceptionTreeTest {
    private static final long[] IDCODES = {0x8A5C124FL};
    private static final String MODULE_CLASS = "com.marlstone.XQscript.XQscript$";

    private static final JavaChecks checks = new JavaChecks();

    // Reads "<case>\t<python expression>" lines; answers "<case>\t<class>\t<chain>\t<hex text>"
    // for each (class "-" when nothing was raised), after one "tree" line per module exception
    // class. The chain runs from the class to XQscript.Error; texts are hexadecimal UTF-8.
    private static final String REPORTER = """
            import sys
            import XQscript
            import script_values_probe as probe

            def chain(cls):
                names = []
                for c in cls.__mro__:
                    names.append(c.__name__)
                    if c is XQscript.Error or c is probe.Error:
                        break
                return ",".join(names)

            def hex_text(text):
                return text.encode("utf-8", "surrogatepass").hex()

            for name, value in sorted(vars(XQscript).items()):
                if isinstance(value, type) and issubclass(value, XQscript.Error):
                    print("tree", name, chain(value), sep="\\t", flush=True)
            print("end", flush=True)
            xq = XQscript.CreateXQ()
            for line in sys.stdin:
                case, expression = line.rstrip("\\n").split("\\t")
                try:
                    if expression.startswith("connect "):
                        xq.Disconnect()
                        xq.AddTarget(expression[len("connect "):])
                        result = "-"
                    else:
                        eval(expression)
                        result = "-\\t-\\t"
                except Exception as e:
                    result = type(e).__name__ + "\\t" + chain(type(e)) + "\\t" + hex_text(str(e))
                print(case, result, sep="\\t", flush=True)
            """;

    interface Call {
        Object run() throws Exception;
    }

    // A failure to raise in both languages: the class Java must see, the Python expression and
    // the Java call.
    record Case(String name, String expectedClass, String python, Call java) {}

    // The class and its bases up to XQscript.Error, as the reporter writes them.
    private static String chain(Class<?> c) {
        List<String> names = new ArrayList<>();
        for (; c != null; c = c.getSuperclass()) {
            names.add(c.getSimpleName());
            if (c == XQscript.Error.class) {
                break;
            }
        }
        return String.join(",", names);
    }

    private static List<Case> boardCases(XQ xq) {
        List<Case> cases = new ArrayList<>();
        cases.add(new Case("trace command refused by the probe",
                "CommsTargetCommandNotAvailableError",
                "xq.OfcConfigureTrace('start_one_shot', 'trace_only', 1, 2)",
                () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2)));
        cases.add(new Case("trace offset beyond 32 bits", "CommsTargetCommandNotAvailableError",
                "xq.OfcConfigureTrace('start_one_shot', 'trace_only', 1, 2, 1 << 40)",
                () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2,
                        BigInteger.ONE.shiftLeft(40))));
        cases.add(new Case("unknown trace type", "InvalidArgError",
                "xq.OfcConfigureTrace('start_one_shot', 'everything')",
                () -> xq.OfcConfigureTrace("start_one_shot", "everything")));
        cases.add(new Case("target list of the wrong kind", "InvalidArgError",
                "xq.GetTargetInfo(5)", () -> xq.GetTargetInfo(5)));
        cases.add(new Case("badly formatted target", "TargetInvalid",
                "xq.GetTargetInfo('nonsense')", () -> xq.GetTargetInfo("nonsense")));
        cases.add(new Case("channel never reserved", "InvalidArgError",
                "xq.ChannelDataReady(300)", () -> xq.ChannelDataReady(300)));
        cases.add(new Case("OS type out of range", "InvalidArgError",
                "xq.SetOSFeature(xq.GetCurrentTarget(), 10, 0, 1)",
                () -> xq.SetOSFeature(xq.GetCurrentTarget(), 10, 0, 1)));
        cases.add(new Case("no real-time trace profiler", "ProfilerError",
                "xq.RTTGetProgress()", () -> xq.RTTGetProgress()));
        cases.add(new Case("no trigger of a third kind", "InvalidArgError",
                "xq.GetMipsTrigger(2, 0)", () -> xq.GetMipsTrigger(2, 0)));
        cases.add(new Case("expression without an evaluator", "ExpressionEvaluationError",
                "xq.EvaluateSymbol('main + 4')", () -> xq.EvaluateSymbol("main + 4")));
        cases.add(new Case("symbols without a program file", "Error",
                "xq.SymbolComplete('ma', True)", () -> xq.SymbolComplete("ma", true)));
        cases.add(new Case("probe identifier naming no probe", "InvalidArgError",
                "XQscript.XQtiny('Nonsense')", () -> new XQtiny("Nonsense")));
        cases.add(new Case("unsigned count below 0", "InvalidConversion", "xq.ReadTrace(-1)",
                () -> xq.ReadTrace(-1L)));
        cases.add(new Case("unsigned byte above 255", "InvalidConversion",
                "xq.ChannelWrite(1, 256)", () -> {
                    xq.ChannelWrite(1, (short) 256);
                    return null;
                }));
        cases.add(new Case("unsigned 64-bit offset below 0", "InvalidConversion",
                "xq.OfcConfigureTrace('start_one_shot', 'trace_only', 1, 2, -1)",
                () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2,
                        BigInteger.ONE.negate())));
        cases.add(new Case("unsigned 64-bit offset of 65 bits", "InvalidConversion",
                "xq.OfcConfigureTrace('start_one_shot', 'trace_only', 1, 2, 1 << 64)",
                () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2,
                        BigInteger.ONE.shiftLeft(64))));
        return cases;
    }

    // The classes no call of the library raises on the board, from the test module's hook: each
    // library class with a message and a parameter, and each protocol category and code.
    private static List<Case> hookCases(Iterable<String> libraryClasses) {
        List<Case> cases = new ArrayList<>();
        for (String name : libraryClasses) {
            cases.add(new Case("raised " + name, name,
                    "probe.Raise('" + name + "', 'went wrong \\u20ac', 'size')", () -> {
                        script_values_probe.Raise(name, "went wrong \u20ac", "size");
                        return null;
                    }));
        }
        int[][] protocol = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}};
        List<int[]> codes = new ArrayList<>(List.of(protocol));
        for (int category = 1; category <= 3; ++category) {
            for (int code = 1; code <= 40; ++code) {
                codes.add(new int[] {category, code});
            }
        }
        for (int[] c : codes) {
            cases.add(new Case("protocol " + c[0] + "/" + c[1], null,
                    "probe.RaiseProtocol(" + c[0] + ", " + c[1] + ", 'detail')", () -> {
                        script_values_probe.RaiseProtocol(c[0], c[1], "detail");
                        return null;
                    }));
        }
        return cases;
    }

    // What Java sees for the case, in the reporter's form.
    private static String javaReport(Case c) {
        try {
            c.java.run();
            return "-\t-\t";
        } catch (Throwable e) {
            return e.getClass().getSimpleName() + "\t" + chain(e.getClass()) + "\t"
                    + HexFormat.of().formatHex(String.valueOf(e.getMessage())
                                                       .getBytes(StandardCharsets.UTF_8));
        }
    }

    static final class Reporter implements AutoCloseable {
        private final Process process;
        private final BufferedReader answers;
        private final Writer questions;
        final Map<String, String> tree = new LinkedHashMap<>();

        Reporter() throws IOException {
            ProcessBuilder builder = new ProcessBuilder("python3", "-c", REPORTER);
            // The child loads the library as this VM does: from the same directory, under the
            // same sanitizers.
            builder.environment().put("PYTHONPATH", System.getProperty("java.library.path"));
            builder.environment().put("PYTHONDONTWRITEBYTECODE", "1");
            builder.redirectError(ProcessBuilder.Redirect.INHERIT);
            process = builder.start();
            answers = new BufferedReader(
                    new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            questions = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
            for (String line = answers.readLine(); line != null && !line.equals("end");
                    line = answers.readLine()) {
                String[] parts = line.split("\t");
                tree.put(parts[1], parts[2]);
            }
        }

        String ask(String name, String expression) throws IOException {
            questions.write(name + "\t" + expression + "\n");
            questions.flush();
            String line = answers.readLine();
            if (line == null || !line.startsWith(name + "\t")) {
                throw new IOException("python3 answered " + line + " for " + name);
            }
            return line.substring(name.length() + 1);
        }

        @Override
        public void close() throws IOException {
            questions.close();
            try {
                checks.equal(0, process.waitFor(), "python3 reporter ends cleanly");
            } catch (InterruptedException e) {
                process.destroyForcibly();
                Thread.currentThread().interrupt();
            }
        }
    }

    // Every Python exception class under Error is a Java class with the same chain, and Java has
    // no exception class that Python lacks.
    private static void sameTree(Map<String, String> pythonTree) {
        TreeSet<String> javaClasses = new TreeSet<>();
        for (Class<?> nested : XQscript.class.getDeclaredClasses()) {
            if (XQscript.Error.class.isAssignableFrom(nested)) {
                javaClasses.add(nested.getSimpleName());
            }
        }
        checks.equal(new TreeSet<>(pythonTree.keySet()).toString(), javaClasses.toString(),
                "the classes under Error");
        checks.check(pythonTree.size() > 60, "the tree holds the protocol's classes too");
        for (Map.Entry<String, String> entry : pythonTree.entrySet()) {
            try {
                Class<?> c = Class.forName(MODULE_CLASS + entry.getKey());
                checks.equal(entry.getValue(), chain(c), "chain of " + entry.getKey());
            } catch (ClassNotFoundException e) {
                checks.check(false, "no Java class " + entry.getKey());
            }
        }
        checks.equal(RuntimeException.class, XQscript.Error.class.getSuperclass(),
                "the root is a RuntimeException");
    }

    // The case raises the same class, chain and text in both languages, and the class expected
    // (any class when none is named).
    private static void same(Case c, String java, String python) {
        checks.equal(python, java, c.name + " (class, chain, text)");
        if (c.expectedClass != null) {
            checks.check(java.startsWith(c.expectedClass + "\t"),
                    c.name + ": " + c.expectedClass + " expected, got " + java);
        } else {
            checks.check(!java.startsWith("-"), c.name + ": raised");
        }
    }

    // An unsigned argument outside its type's range is refused before the call, naming the
    // parameter; the largest value reaches the call (the probe refuses the trace command itself).
    private static void unsignedArguments(XQ xq) {
        BigInteger largest = BigInteger.ONE.shiftLeft(64).subtract(BigInteger.ONE);
        Object[][] refused = {{BigInteger.ONE.negate(), "-1"},
                              {largest.add(BigInteger.ONE), "18446744073709551616"},
                              {BigInteger.ONE.shiftLeft(127), "170141183460469231731687303715884105728"}};
        for (Object[] r : refused) {
            checks.throwsExactly(XQscript.InvalidConversion.class,
                    r[1] + " does not fit in an unsigned 64-bit integer "
                            + "in parameter 'offset'",
                    () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2,
                            (BigInteger) r[0]),
                    "offset " + r[1]);
        }
        checks.throwsExactly(NullPointerException.class, "null BigInteger",
                () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2, null),
                "no offset");
        checks.throwsExactly(XQscript.CommsTargetCommandNotAvailableError.class,
                "configure_trace : CON: Command not available : Unknown trace command",
                () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2, largest),
                "the largest offset");
        // The narrower unsigned numbers come as wider Java integers, refused out of range.
        checks.throwsExactly(XQscript.InvalidConversion.class,
                "-1 does not fit in an unsigned 32-bit integer in parameter 'count'",
                () -> xq.ReadTrace(-1L), "count -1");
        checks.throwsExactly(XQscript.InvalidConversion.class,
                "4294967296 does not fit in an unsigned 32-bit integer in parameter 'count'",
                () -> xq.ReadTrace(1L << 32), "count 2^32");
        checks.throwsExactly(XQscript.InvalidConversion.class,
                "256 does not fit in an unsigned 8-bit integer in parameter 'value'",
                () -> {
                    xq.ChannelWrite(1, (short) 256);
                    return null;
                }, "byte 256");
        checks.equal(0, ((byte[]) xq.ReadTrace(0xFFFFFFFFL)).length, "the largest count");
    }

    public static void main(String[] args) throws Exception {
        String identifier = "XQ-ext tree-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            try (Reporter python = new Reporter()) {
                sameTree(python.tree);
                List<String> libraryClasses = new ArrayList<>();
                for (String name : python.tree.keySet()) {
                    if (!name.startsWith("Comms")) {
                        libraryClasses.add(name);
                    }
                }
                for (Case c : hookCases(libraryClasses)) {
                    same(c, javaReport(c), python.ask(c.name, c.python));
                }
                // The two connections take turns with the probe.
                XQ xq = XQscript.CreateXQ();
                List<Case> cases = boardCases(xq);
                List<String> javaSide = new ArrayList<>();
                xq.AddTarget(identifier);
                for (Case c : cases) {
                    javaSide.add(javaReport(c));
                }
                unsignedArguments(xq);
                xq.Disconnect();
                python.ask("connect", "connect " + identifier);
                for (int i = 0; i < cases.size(); ++i) {
                    Case c = cases.get(i);
                    same(c, javaSide.get(i), python.ask(c.name, c.python));
                }
            }
        });
        checks.finish();
    }
}
