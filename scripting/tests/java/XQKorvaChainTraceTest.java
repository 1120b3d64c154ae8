import com.marlstone.XQscript.RealTimeTraceData;
import com.marlstone.XQscript.XQ;

import java.io.IOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

// Real-time trace of the chain model's Korva 2.1 core from Java over XQ-sim, with the deliverable
// library: the scenario program writes a raw trace file and prints the history model of it as
// JSON; the trace object loads the file, and its task list and task switches equal what the JSON
// gives by the trace object's rules (a task's own name, else "Idle Task", "Task 0x%08x" or
// "<pid %d>" by the thread's operating system; switch records only, valued by the packet index
// of their first packet), and every packet's line from SampleSearch equals the line the texts'
// rules give for its record or event.
public class XQKorvaChainTraceTest {
    private static final String SCENARIO = "ulvix";
    private static final int PACKET_INDEX_METRIC = 8;
    private static final int OS_WITH_IDLE_TASK = 1;
    private static final int OS_WITH_PROCESSES = 2;

    // A small reader of the JSON the scenario program prints: objects, lists, strings without
    // escapes other than \" and \\, integers, true and false.
    static final class Json {
        private final String text;
        private int at = 0;

        private Json(String text) {
            this.text = text;
        }

        static Object parse(String text) {
            Json json = new Json(text);
            Object value = json.value();
            json.space();
            if (json.at != text.length()) {
                throw new IllegalArgumentException("text after the JSON value at " + json.at);
            }
            return value;
        }

        private void space() {
            while (at < text.length() && Character.isWhitespace(text.charAt(at))) {
                ++at;
            }
        }

        private void expect(char c) {
            space();
            if (at >= text.length() || text.charAt(at) != c) {
                throw new IllegalArgumentException("'" + c + "' expected at " + at);
            }
            ++at;
        }

        private boolean next(char c) {
            space();
            if (at < text.length() && text.charAt(at) == c) {
                ++at;
                return true;
            }
            return false;
        }

        private Object value() {
            space();
            char c = text.charAt(at);
            if (c == '{') {
                Map<String, Object> object = new LinkedHashMap<>();
                expect('{');
                if (!next('}')) {
                    do {
                        String key = string();
                        expect(':');
                        object.put(key, value());
                    } while (next(','));
                    expect('}');
                }
                return object;
            }
            if (c == '[') {
                List<Object> list = new ArrayList<>();
                expect('[');
                if (!next(']')) {
                    do {
                        list.add(value());
                    } while (next(','));
                    expect(']');
                }
                return list;
            }
            if (c == '"') {
                return string();
            }
            if (text.startsWith("true", at) || text.startsWith("false", at)) {
                boolean truth = text.startsWith("true", at);
                at += truth ? 4 : 5;
                return truth;
            }
            int start = at;
            while (at < text.length()
                    && (Character.isDigit(text.charAt(at)) || text.charAt(at) == '-')) {
                ++at;
            }
            return Long.parseLong(text.substring(start, at));
        }

        private String string() {
            expect('"');
            StringBuilder out = new StringBuilder();
            for (char c = text.charAt(at++); c != '"'; c = text.charAt(at++)) {
                if (c == '\\') {
                    char escaped = text.charAt(at++);
                    if (escaped != '"' && escaped != '\\') {
                        throw new IllegalArgumentException("escape \\" + escaped + " at " + at);
                    }
                    c = escaped;
                }
                out.append(c);
            }
            return out.toString();
        }
    }

    private static Object[] row(Object... elements) {
        return elements;
    }

    // A number as the library hands it to Java: an Integer when it fits one, else a Long.
    private static Object handed(long value) {
        return value >= Integer.MIN_VALUE && value <= Integer.MAX_VALUE ? (Object) (int) value
                                                                        : (Object) value;
    }

    @SuppressWarnings("unchecked")
    private static List<Map<String, Object>> list(Map<String, Object> object, String key) {
        return (List<Map<String, Object>>) object.get(key);
    }

    private static long number(Map<String, Object> object, String key) {
        return (Long) object.get(key);
    }

    private static String taskName(Map<String, Object> entry, long osKind) {
        String name = (String) entry.get("name");
        long handle = number(entry, "handle");
        if (!name.isEmpty()) {
            return name;
        }
        if (osKind == OS_WITH_IDLE_TASK) {
            return handle == 0 ? "Idle Task" : String.format("Task 0x%08x", handle);
        }
        if (osKind == OS_WITH_PROCESSES) {
            return String.format("<pid %d>", (int) handle);
        }
        return String.format("Task 0x%08x", handle);
    }

    private static boolean isTaskSwitch(long word) {
        long code = (word >> 19) & 0x1FF;
        return (word >> 28) == 2 && (code == 1 || code == 6);
    }

    private static Object[] expectedTaskList(List<Map<String, Object>> threads) {
        List<Object> rows = new ArrayList<>();
        for (Map<String, Object> thread : threads) {
            int number = (int) number(thread, "number");
            List<Map<String, Object>> entries = list(thread, "entries");
            if (entries.isEmpty()) {
                rows.add(row(number, 0, "Thread " + number));
            }
            for (int i = 0; i < entries.size(); ++i) {
                rows.add(row(number, i, taskName(entries.get(i), number(thread, "os_kind"))));
            }
        }
        return rows.toArray();
    }

    private static Object[] expectedActivity(List<Map<String, Object>> threads, long end) {
        List<Object> rows = new ArrayList<>();
        for (Map<String, Object> thread : threads) {
            List<Map<String, Object>> packets = list(thread, "packets");
            List<Map<String, Object>> contexts = list(thread, "contexts");
            for (int k = 0; k < contexts.size(); ++k) {
                Map<String, Object> context = contexts.get(k);
                int first = (int) number(context, "first_packet");
                long value = first < packets.size() ? number(packets.get(first), "index") : 0;
                if (isTaskSwitch(number(context, "event_word")) && value < end) {
                    rows.add(row((int) number(thread, "number"),
                            (int) number(context, "thread_entry"), k, handed(value)));
                }
            }
        }
        return rows.toArray();
    }

    private static final int FIND_BY_PACKET_INDEX = 6;
    private static final long NO_WORDS = 0xFFFFFFFFL;

    private static String hex8(long value) {
        return String.format("0x%08x", value);
    }

    private static long tagFlags(Map<String, Object> packet) {
        long header = number(packet, "header");
        if ((header & 1) != 0) {
            return number(packet, "tag");
        }
        return header >> 12 == 15 ? (header >> 4) & 0xFF : 0;
    }

    private static String tagText(long flags, long level) {
        StringBuilder text = new StringBuilder();
        text.append(", Tag = ").append(String.format("0x%02x", flags)).append(" (");
        List<String> parts = new ArrayList<>();
        String[] bits = {"U2U condition = false", "branch condition = false", "predicted fetch"};
        for (int b = 0; b < 3; ++b) {
            if ((flags & (1L << b)) != 0) {
                parts.add(bits[b]);
            }
        }
        parts.add((flags & 8) != 0 ? "interrupt mode" : "background mode");
        parts.add("int level: " + level);
        String[] types = {null, "BRA_PREDICT", "HWL1", "HWL2", "IRQ_START", "IRQ_END",
                "BRA_RESTART", "RESTART", "DCM_RESTART", "FRET"};
        int type = (int) (flags >> 4);
        if (type < types.length && types[type] != null) {
            parts.add(types[type]);
        }
        return text.append(String.join(", ", parts)).append(")").toString();
    }

    // The event line of a packet of the thread by the texts' rules, for the kinds of records
    // and events the scenario holds (no symbols: the core runs no program; no counters: the
    // scenario has none); null for a kind this reference does not cover.
    private static String expectedLine(Map<String, Object> thread, int number) {
        List<Map<String, Object>> packets = list(thread, "packets");
        long lowest = 0;
        long lowestInterrupt = Integer.MAX_VALUE;
        for (Map<String, Object> p : packets) {
            long flags = tagFlags(p);
            if (flags >> 4 == 5) {
                lowest = Math.min(lowest, number(p, "level"));
            } else if ((flags & 8) != 0 && flags >> 4 != 4) {
                lowestInterrupt = Math.min(lowestInterrupt, number(p, "level"));
            }
        }
        Map<String, Object> packet = packets.get(number);
        long header = number(packet, "header");
        long level = number(packet, "level") - lowest + (lowest == lowestInterrupt ? 1 : 0);
        String pcTag = (header & 2) != 0 ? ", PC = " + hex8(number(packet, "pc") & ~3L) : "";
        if ((header & 1) != 0) {
            pcTag += tagText(number(packet, "tag"), level);
        }
        long low = number(packet, "data_low");
        long unit = (header >> 9) & 7;
        long register = (header >> 4) & 0x1F;
        switch ((int) (header >> 12)) {
        case 15:
            return "ZELTRACE ALL Event" + pcTag
                    + ((header & 1) == 0 ? tagText((header >> 4) & 0xFF, level) : "");
        case 11:
            if (unit == 3 && register == 1) {
                return "Function Call" + pcTag + ", Frame Pointer = " + hex8(low);
            }
            if (unit == 2 && register == 4) {
                return "Function Call" + pcTag + ", Return Pointer = " + hex8(low);
            }
            return (unit == 1 && register == 4 ? "Function Return" + pcTag + ", Frame Pointer = "
                                               : "TTMOV Event" + pcTag + ", Data Low = ")
                    + hex8(low);
        case 14:
            return unit == 1 && register == 4
                    ? "Function Return" + pcTag + ", Frame Pointer = " + hex8(low)
                            + ", Return Pointer = " + hex8(number(packet, "data_high"))
                    : null;
        case 10:
            break;
        default:
            return null;
        }
        String dataLow = ", Data Low = " + hex8(low);
        if (low >> 28 != 2) {
            return "TTMARK Event" + pcTag + dataLow;
        }
        long code = (low >> 19) & 0x1FF;
        long sub = low & 0x3FF;
        List<?> extra = (List<?>) thread.get("extra_words");
        long first = number(packet, "data_high");
        Long word0 = first != NO_WORDS && first < extra.size() && ((low >> 12) & 0xF) > 0
                ? (Long) extra.get((int) first)
                : null;
        List<Map<String, Object>> entries = list(thread, "entries");
        String description;
        if (code == 0) {
            description = "Start OS " + (sub == 1 ? "(ULVIX)" : sub == 2 ? "(Linux)" : "<<Unknown OS>>");
        } else if (code == 1) {
            description = "OS Context Switch";
        } else if ((code == 2 || code == 4) && word0 != null && word0 != NO_WORDS) {
            Map<String, Object> entry = word0 < entries.size() ? entries.get((int) (long) word0)
                                                               : null;
            description = String.format(code == 2 ? "OS Create Thread 0x%08x '%s'"
                                                  : "OS Destroy Thread 0x%08x '%s'",
                    entry == null ? 0 : number(entry, "handle"),
                    entry == null ? "" : (String) entry.get("name"));
        } else if (code == 2 || code == 4) {
            description = code == 2 ? "OS Create Thread" : "OS Destroy Thread";
        } else {
            return null;
        }
        return description + pcTag + dataLow;
    }

    private static void checkLines(JavaChecks checks, RealTimeTraceData trace,
            List<Map<String, Object>> threads) {
        for (int t = 0; t < threads.size(); ++t) {
            Map<String, Object> thread = threads.get(t);
            List<Map<String, Object>> packets = list(thread, "packets");
            for (int s = 0; s < packets.size(); ++s) {
                Object[] found = (Object[]) trace.SampleSearch(FIND_BY_PACKET_INDEX, t, -1, s, 0);
                // The core has one thread: the packets of the others have no thread object.
                String expected = number(thread, "number") == 0 ? expectedLine(thread, s) : "";
                checks.check(expected != null, "a kind the reference covers: thread " + t
                        + " sample " + s);
                checks.equal(expected, found[4], "line of thread " + t + " sample " + s);
            }
        }
    }

    @SuppressWarnings("unchecked")
    private static void exercise(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain,
            String identifier) throws Exception {
        String program = System.getProperty("xq.korva.trace.scenario");
        checks.check(program != null && Files.isExecutable(Path.of(program)),
                "xq.korva.trace.scenario names the scenario program: " + program);
        Object[] targets = (Object[]) xq.AddTarget(identifier);
        checks.check(targets.length == 1, "the core's thread: " + xq.GetScanTargetLog(identifier));
        Path scratch = Files.createTempDirectory("xq_korva_trace");
        try {
            Path raw = scratch.resolve("trace.raw");
            Process run = ProgramEnvironment.program(program, SCENARIO, raw.toString())
                                  .redirectError(ProcessBuilder.Redirect.INHERIT)
                                  .start();
            String output = new String(run.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            if (run.waitFor() != 0) {
                throw new IOException(program + " " + SCENARIO + " failed");
            }
            Map<String, Object> model = (Map<String, Object>) Json.parse(output);
            List<Map<String, Object>> threads = list(model, "threads");
            long maximum = number(model, "packet_count");
            RealTimeTraceData trace = xq.CreateRealTimeTrace();
            checks.equal("", trace.LoadAndProcessEventData(raw.toString()), "load");
            trace.SetTraceSettings(PACKET_INDEX_METRIC, 16);
            Object[] settings = (Object[]) trace.GetTraceSettings();
            checks.equal(row(PACKET_INDEX_METRIC, handed(maximum)), row(settings[0], settings[1]),
                    "metric and its maximum");
            checks.equal(expectedTaskList(threads), trace.TaskList(), "task list");
            checks.equal(expectedActivity(threads, maximum),
                    trace.TaskActivity(BigInteger.ZERO, BigInteger.valueOf(maximum)),
                    "task switches");
            checkLines(checks, trace, threads);
            xq.DestroyRealTimeTrace(targets[0]);
        } finally {
            BoardProcesses.removeScratch(scratch);
        }
    }

    public static void main(String[] args) throws Exception {
        BoardProcesses.exerciseOnChain("korva-trace-java", XQKorvaChainThreadTest::korvaChain,
                XQKorvaChainTraceTest::exercise);
    }
}
