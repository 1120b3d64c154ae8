import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.probe.script_values_probe;
import java.io.StringWriter;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

// Java objects as the library's loggers, progress reporters, writers and readers, called from a
// library thread by the operations of the probe module.
public class ScriptCallbacksTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final int PLAIN = 0;
    private static final int BINARY = 1;
    private static final int BINARY_FROM_PLAIN = 2;
    private static final Thread scriptThread = Thread.currentThread();

    // A logger with the members of Python's logging.Logger that the library calls.
    public static class Channel {
        final String name;
        volatile int level;
        final List<String> lines = Collections.synchronizedList(new ArrayList<>());
        final Map<String, Channel> children = new HashMap<>();
        int childLookups;
        boolean onLibraryThread = true;

        Channel(String name, int level) {
            this.name = name;
            this.level = level;
        }

        public void log(int level, String message) {
            onLibraryThread &= Thread.currentThread() != scriptThread;
            lines.add(level + " " + message);
        }

        public int getEffectiveLevel() { return level; }

        public synchronized Object getChild(String suffix) {
            ++childLookups;
            return children.computeIfAbsent(suffix, s -> new Channel(name + "." + s, level));
        }
    }

    // Records every progress report; should_continue answers true `keepGoing` times, then
    // false, or throws when `failing`.
    public static class Progress {
        final List<String> calls = Collections.synchronizedList(new ArrayList<>());
        int keepGoing = Integer.MAX_VALUE;
        boolean failing;

        public boolean should_continue() {
            calls.add("should_continue");
            if (keepGoing-- > 0) {
                return true;
            }
            if (failing) {
                throw new IllegalStateException("cancelled");
            }
            return false;
        }

        public void set_percentage(float percent) { calls.add("set_percentage " + percent); }
        public void add_message(String message) { calls.add("add_message " + message); }
        public void enable_progress(boolean on) { calls.add("enable_progress " + on); }
    }

    public static class BinaryProgress extends Progress {
        public void set_bin_percentage(float percent) { calls.add("set_bin_percentage " + percent); }
        public void enable_bin_progress(boolean on) { calls.add("enable_bin_progress " + on); }
    }

    // Gives its text `size` characters at a time.
    public static class Source {
        final String text;
        int position;
        final List<Integer> sizes = new ArrayList<>();

        Source(String text) { this.text = text; }

        public String read(int size) {
            sizes.add(size);
            String part = text.substring(position, Math.min(text.length(), position + size));
            position += part.length();
            return part;
        }
    }

    private static List<Object> list(Object... items) {
        return new ArrayList<>(Arrays.asList(items));
    }

    private static List<Object> copy(List<?> items) {
        synchronized (items) {
            return new ArrayList<>(items);
        }
    }

    private static Object[] message(int level, String channel, String text) {
        return new Object[] {level, channel, text};
    }

    private static void loggers() {
        Channel root = new Channel("root", 20);
        Object[] messages = {
            message(20, "", "hello"), message(10, "", "below the level"),
            message(30, "a.b", "warn h\u00e9 \u20ac"), message(40, "a.b", "again"),
        };
        checks.equal(20, script_values_probe.LogOnWorker(root, messages), "level of the logger");
        checks.equal(list("20 hello"), copy(root.lines), "messages of the root");
        Channel b = root.children.get("a").children.get("b");
        checks.equal(list("30 warn h\u00e9 \u20ac", "40 again"), copy(b.lines),
                     "messages of channel a.b");
        checks.equal(1, root.childLookups, "channel a looked up once");
        checks.check(root.onLibraryThread && b.onLibraryThread, "called from a library thread");

        Channel quiet = new Channel("quiet", 40);
        checks.equal(40, script_values_probe.LogOnWorker(quiet, new Object[] {message(30, "", "x")}),
                     "level read from getEffectiveLevel");
        checks.equal(list(), copy(quiet.lines), "a message below the level is dropped");

        StringWriter out = new StringWriter();
        script_values_probe.LogOnWorker(out, new Object[] {message(20, "", "one"),
                                                           message(40, "x", "two")});
        checks.equal("one\ntwo\n", out.toString(), "a writer serves as logger");
        checks.throwsStarting(XQscript.InvalidArgError.class,
                              "A logger callback needs to be an object with the "
                                      + "following members : \n    void log(int level, string "
                                      + "message)\n",
                              () -> script_values_probe.LogOnWorker(new Object(), new Object[] {}),
                              "an object with neither log nor write");
    }

    private static void progress() {
        Object[][] cases = {
            {new Progress(), PLAIN, false},
            {new BinaryProgress(), BINARY, true},
            {new Progress(), BINARY_FROM_PLAIN, false},
        };
        for (Object[] c : cases) {
            Progress progress = (Progress) c[0];
            int kind = (Integer) c[1];
            checks.equal(3, script_values_probe.RunProgress(progress, 3, kind), "steps of kind " + kind);
            List<Object> expected = list("enable_progress true");
            for (int step = 1; step <= 3; ++step) {
                float percent = (float) (100.0 * step / 3);
                expected.add("should_continue");
                expected.add("set_percentage " + percent);
                if ((Boolean) c[2]) {
                    expected.add("set_bin_percentage " + percent);
                }
                expected.add("add_message step " + step);
            }
            expected.add("enable_progress false");
            checks.equal(expected, copy(progress.calls), "reports of kind " + kind);
        }

        // A long operation: every callback frees what it made in the VM.
        Progress longRun = new Progress();
        checks.equal(20000, script_values_probe.RunProgress(longRun, 20000, PLAIN), "a long run");
        checks.equal(2 + 3 * 20000, longRun.calls.size(), "callbacks of a long run");

        Progress stopping = new Progress();
        stopping.keepGoing = 2;
        checks.equal(2, script_values_probe.RunProgress(stopping, 10, PLAIN), "false stops the work");

        Progress failing = new Progress();
        failing.keepGoing = 1;
        failing.failing = true;
        checks.throwsStarting(XQscript.CallBackError.class, "",
                              () -> script_values_probe.RunProgress(failing, 10, PLAIN),
                              "a throwing should_continue");
        checks.equal("should_continue", failing.calls.get(failing.calls.size() - 1),
                     "no callback after the failure");
        checks.equal(2, Collections.frequency(failing.calls, "should_continue"),
                     "should_continue calls until the failure");

        checks.throwsStarting(XQscript.InvalidArgError.class,
                              "A BinaryProgress callback needs to be an object "
                                      + "with the following members : \n boolean should_continue()\n",
                              () -> script_values_probe.RunProgress(new Progress(), 1, BINARY),
                              "a plain progress where a binary one is needed");
        checks.equal(4, script_values_probe.RunProgress(null, 4, BINARY), "no progress object");
    }

    private static void writersAndReaders() {
        StringWriter out = new StringWriter();
        script_values_probe.WriteOnWorker(out, new String[] {"a", "h\u00e9 \u20ac\n", "", "z"});
        checks.equal("ah\u00e9 \u20ac\nz", out.toString(), "texts reach the writer");

        Source source = new Source("\u00e9t\u00e9 hiver");
        checks.equal("\u00e9t\u00e9 hiver", script_values_probe.ReadOnWorker(source, 4),
                     "the reader is read to its end");
        checks.equal(list(4, 4, 4, 4), copy(source.sizes), "each read asks for the size");
        checks.throwsStarting(XQscript.InvalidArgError.class,
                              "A Reader callback needs to be an object with the "
                                      + "following members : \n  string read(integer size)\n",
                              () -> script_values_probe.ReadOnWorker(out, 4), "a writer as reader");
    }

    public static void main(String[] args) {
        loggers();
        progress();
        writersAndReaders();
        checks.finish();
    }
}
