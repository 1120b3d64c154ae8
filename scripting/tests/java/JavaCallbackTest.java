import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.probe.script_values_probe;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

// Java objects serve the library as callbacks: methods announced with their JNI signature are
// called with arguments of the parameters' types, from the script's thread and from library
// threads; fields are read and written; a failure in Java comes back as the library's error.
public class JavaCallbackTest {
    private static final JavaChecks checks = new JavaChecks();

    // A callback object of the kind the library is given: a logger and progress reporter.
    public static class Recorder {
        public final List<String> lines = Collections.synchronizedList(new ArrayList<>());
        public boolean flag = true;
        public int count = 3;
        public long wide = 5;
        public String label = "recorder";
        public Object slot = "initial";

        public void log(int level, String text) { lines.add(level + ":" + text); }
        public void set_percentage(float percent) { lines.add("percent " + percent); }
        public boolean should_continue() { return true; }
        public int twice(int x) { return 2 * x; }
        public long same(long x) { return x; }
        public byte narrow(byte x) { return x; }
        public char letter(char x) { return x; }
        public short small(short x) { return x; }
        public double half(double x) { return x / 2; }
        public String name() { return label; }
        public int[] numbers() { return new int[] {1, 2}; }
        public void callBack(String text) { lines.add("callBack " + text); }
        public void fail(String text) { throw new IllegalStateException("refused " + text); }
        public String threadName() { return Thread.currentThread().getName(); }

        boolean has(String line) { return lines.contains(line); }
    }

    private static final String[][] SIGNATURES = {
        {"log", "(ILjava/lang/String;)V"},
        {"set_percentage", "(F)V"},
        {"should_continue", "()Z"},
        {"twice", "(I)I"},
        {"same", "(J)J"},
        {"narrow", "(B)B"},
        {"letter", "(C)C"},
        {"small", "(S)S"},
        {"half", "(D)D"},
        {"name", "()Ljava/lang/String;"},
        {"numbers", "()[I"},
        {"callBack", "(Ljava/lang/String;)V"},
        {"fail", "(Ljava/lang/String;)V"},
        {"threadName", "()Ljava/lang/String;"},
    };

    private static void announce(Recorder recorder) {
        for (String[] s : SIGNATURES) {
            checks.check(script_values_probe.HasJavaMethod(recorder, s[0], s[1]), "announce " + s[0]);
        }
        checks.check(!script_values_probe.HasJavaMethod(recorder, "log", "(I)V"),
                     "a signature the method does not have");
        checks.check(!script_values_probe.HasJavaMethod(recorder, "nonesuch", "()V"),
                     "a method the class does not have");
        checks.check(!script_values_probe.HasMethod(5, "log"), "a number has no methods");
    }

    // Each argument takes the member its parameter needs; each result its JNI type's value.
    private static void calls(Recorder recorder) {
        Object[][] cases = {
            {"twice", new Object[] {21}, Integer.valueOf(42)},
            {"twice", new Object[] {3.0}, Integer.valueOf(6)},
            {"twice", new Object[] {true}, Integer.valueOf(2)},
            {"same", new Object[] {Long.MAX_VALUE}, Long.valueOf(Long.MAX_VALUE)},
            {"same", new Object[] {Long.MIN_VALUE}, Long.valueOf(Long.MIN_VALUE)},
            {"narrow", new Object[] {-128}, Integer.valueOf(-128)},
            {"letter", new Object[] {65535}, Integer.valueOf(65535)},
            {"small", new Object[] {-32768}, Integer.valueOf(-32768)},
            {"half", new Object[] {3}, Double.valueOf(1.5)},
            {"should_continue", null, Integer.valueOf(1)},
            {"name", new Object[] {}, "recorder"},
            {"numbers", null, new int[] {1, 2}},
        };
        for (Object[] c : cases) {
            checks.equal(c[2], script_values_probe.CallMethod(recorder, (String) c[0], c[1]),
                         "call " + c[0] + " " + JavaChecks.describe(c[1]));
        }
        checks.equal(Object.class,
                     script_values_probe.CallMethod(recorder, "log", new Object[] {20, "h\u00e9"})
                             .getClass(),
                     "a void method gives the empty value");
        checks.check(recorder.has("20:h\u00e9"), "log received its arguments");
        script_values_probe.CallMethod(recorder, "set_percentage", new Object[] {42.5});
        checks.check(recorder.has("percent 42.5"), "a float parameter receives a float");
        script_values_probe.CallMethod(recorder, "set_percentage", new Object[] {7});
        checks.check(recorder.has("percent 7.0"), "an integer for a float parameter");

        Object[][] refused = {
            {"twice", new Object[] {2147483648L}, "Java integer (8 bytes)", "I"},
            {"twice", new Object[] {2.5}, "Java float (8 bytes)", "I"},
            {"twice", new Object[] {"7"}, "Native std::string", "I"},
            {"narrow", new Object[] {128}, "Java integer (4 bytes)", "B"},
            {"letter", new Object[] {-1}, "Java integer (4 bytes)", "C"},
            {"small", new Object[] {32768}, "Java integer (4 bytes)", "S"},
            {"set_percentage", new Object[] {1e300}, "Java float (8 bytes)", "F"},
        };
        for (Object[] c : refused) {
            String method = (String) c[0];
            checks.throwsExactly(XQscript.InvalidConversion.class,
                                 "Java call: argument 1 of " + method + ", "
                                         + c[2] + ", does not fit the parameter type " + c[3],
                                 () -> script_values_probe.CallMethod(recorder, method, c[1]),
                                 "refused " + method + " " + JavaChecks.describe(c[1]));
        }
        checks.throwsExactly(XQscript.CallBackError.class,
                             "Java call: method log(ILjava/lang/String;)V takes 2 "
                                     + "arguments, given 1 in parameter 'object'",
                             () -> script_values_probe.CallMethod(recorder, "log", new Object[] {1}),
                             "too few arguments");
        checks.throwsExactly(XQscript.CallBackError.class,
                             "Java call: method 'Object neverAnnounced(Object)' "
                                     + "not found for Java object in parameter 'object'",
                             () -> script_values_probe.CallMethod(recorder, "neverAnnounced", null),
                             "a method never announced");
        checks.throwsExactly(XQscript.CallBackError.class,
                             "Java call: fail raised "
                                     + "java.lang.IllegalStateException: refused now in parameter 'object'",
                             () -> script_values_probe.CallMethod(recorder, "fail",
                                                                  new Object[] {"now"}),
                             "a Java exception in the callback");
        checks.equal("recorder", script_values_probe.CallMethod(recorder, "name", null),
                     "a call after a Java exception");
        // A plain callable object is called through callBack.
        script_values_probe.CallObject(recorder, new Object[] {"plain"});
        checks.check(recorder.has("callBack plain"), "call on an object calls callBack");
    }

    // Descriptions {object, name or Method, leading arguments...} as callbacks.
    private static void descriptions(Recorder recorder) throws Exception {
        Method log = Recorder.class.getMethod("log", int.class, String.class);
        Method fail = Recorder.class.getMethod("fail", String.class);
        script_values_probe.CallDescription(new Object[] {recorder, "log", 30},
                                            new Object[] {"by name"});
        checks.check(recorder.has("30:by name"), "{object, name, argument}");
        script_values_probe.CallDescription(new Object[] {recorder, log}, new Object[] {40, "m"});
        checks.check(recorder.has("40:m"), "{object, Method}");
        script_values_probe.CallDescriptionOnWorker(new Object[] {recorder, log, 50},
                                                    new Object[] {"worker"});
        checks.check(recorder.has("50:worker"), "{object, Method, argument} on a library thread");
        script_values_probe.CallDescription(new Object[] {recorder}, new Object[] {"solo"});
        checks.check(recorder.has("callBack solo"), "{object}");
        checks.throwsExactly(XQscript.CallBackError.class,
                             "Java call: No function to call - was given an empty list in parameter 'description'",
                             () -> script_values_probe.CallDescription(new Object[] {}, null),
                             "an empty description");
        checks.throwsExactly(XQscript.CallBackError.class,
                             "Java call: Description passed as a list must be "
                                     + "{Object,Method} or {Object,String}, not Java integer (4 bytes)"
                                     + " in parameter 'description'",
                             () -> script_values_probe.CallDescription(new Object[] {recorder, 5}, null),
                             "a description of neither form");
        checks.throwsExactly(XQscript.InvalidConversion.class,
                             "Java call: the arguments must be a list, not a string in parameter 'arguments'",
                             () -> script_values_probe.CallDescription(
                                     new Object[] {recorder, "log", 1}, "text"),
                             "a string as the argument list");
        checks.throwsStarting(XQscript.CallBackError.class,
                              "Java call: Method.invoke raised "
                                      + "java.lang.reflect.InvocationTargetException",
                              () -> script_values_probe.CallDescription(
                                      new Object[] {recorder, fail}, new Object[] {"x"}),
                              "a Method that throws");
    }

    // Library threads are attached for their calls, and long runs free their references.
    private static void threads(Recorder recorder) {
        Object names = script_values_probe.CallOnWorker(recorder, "threadName", null, 3);
        checks.check(names instanceof Object[] && ((Object[]) names).length == 3,
                     "three results from the library thread");
        for (Object name : (Object[]) names) {
            checks.check(name instanceof String && !name.equals(Thread.currentThread().getName()),
                         "called on another thread: " + name);
        }
        script_values_probe.CallOnWorker(recorder, "log", new Object[] {10, "w"}, 2);
        checks.equal(2L, recorder.lines.stream().filter("10:w"::equals).count(),
                     "two calls from the library thread");
        checks.throwsExactly(XQscript.CallBackError.class,
                             "Java call: fail raised "
                                     + "java.lang.IllegalStateException: refused there in parameter 'object'",
                             () -> script_values_probe.CallOnWorker(recorder, "fail",
                                                                    new Object[] {"there"}, 1),
                             "a Java exception on the library thread");
        // A value dropped on a library thread releases its Java object there.
        script_values_probe.Keep(recorder);
        script_values_probe.DropOnWorker();
        // Thousands of calls inside one call from Java: each call frees its local references.
        checks.equal("recorder", script_values_probe.CallHere(recorder, "name", null, 5000),
                     "many calls in one entry");
        checks.equal("a", script_values_probe.ReadElementRepeatedly(new Object[] {"a"}, 0, 5000),
                     "many element reads in one entry");
    }

    private static void fields(Recorder recorder) {
        checks.equal(Boolean.TRUE, script_values_probe.GetAttribute(recorder, "flag"), "boolean field");
        checks.equal(Integer.valueOf(3), script_values_probe.GetAttribute(recorder, "count"), "int field");
        checks.equal("recorder", script_values_probe.GetAttribute(recorder, "label"), "String field");
        checks.equal("initial", script_values_probe.GetAttribute(recorder, "slot"), "Object field");
        script_values_probe.SetAttribute(recorder, "slot", 5);
        checks.equal(Integer.valueOf(5), recorder.slot, "Object field set");
        String className = Recorder.class.getName();
        checks.throwsExactly(XQscript.InvalidArgError.class,
                             "get(): 'wide' is not a valid field in Java object : "
                                     + className + " in parameter 'object'",
                             () -> script_values_probe.GetAttribute(recorder, "wide"),
                             "a long field is not read");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                             "set(): 'label' is not a valid field in Java object : "
                                     + className + " in parameter 'object'",
                             () -> {
                                 script_values_probe.SetAttribute(recorder, "label", "x");
                                 return null;
                             },
                             "only Object fields are set");
    }

    public static void main(String[] args) throws Exception {
        Recorder recorder = new Recorder();
        announce(recorder);
        calls(recorder);
        descriptions(recorder);
        threads(recorder);
        fields(recorder);
        checks.finish();
    }
}
