import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

// The thread contexts of a MIPS MT core as threads from Java, on the fake Tamsel probe (the
// program of this build tree): its board table names one MIPS core with the MT bit in Config3
// and its TC list for that core is set by control line. After a stop the core's child threads
// are its TCs; after a later stop with two of the three left, one is gone.
public class XQMtThreadContextsTest {
    private static final long NOT_GIVEN = 0xFFFFFFFFL;
    private static final String PROBE = "Quillbox 127.0.0.1";

    private final Process probe;
    private final BufferedReader told;
    private final Writer control;
    private final String port;

    XQMtThreadContextsTest(Path program) throws IOException {
        probe = ProgramEnvironment.program(program.toString()).start();
        told = new BufferedReader(
                new InputStreamReader(probe.getInputStream(), StandardCharsets.UTF_8));
        control = new OutputStreamWriter(probe.getOutputStream(), StandardCharsets.UTF_8);
        String ready = told.readLine();
        if (ready == null || !ready.startsWith("ready ")) {
            throw new IOException("the fake Tamsel probe did not start: " + ready);
        }
        port = ready.substring(6);
    }

    // Sends a control line and waits for its acknowledgement.
    void control(String line) throws IOException {
        control.write(line + "\n");
        control.flush();
        for (String reply = told.readLine(); ; reply = told.readLine()) {
            if (reply == null || reply.equals("error " + line)) {
                throw new IOException("control line " + line + ": " + reply);
            }
            if (reply.equals("ok " + line)) {
                return;
            }
        }
    }

    Map<String, String> options() {
        Map<String, String> options = new TreeMap<>();
        options.put("tcp-port", port);
        options.put("fake-ownership", "Tester@Lab.Example");
        options.put("command-timeout", "5000");
        options.put("tcp-connect-timeout", "20000");
        options.put("udp-identify-retries", "0");
        return options;
    }

    void stop() throws Exception {
        control.close();
        probe.waitFor();
    }

    static List<String> children(XQ xq) {
        List<String> names = new ArrayList<>();
        for (Object name : (Object[]) xq.GetChildThreads()) {
            names.add((String) name);
        }
        return names;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        Path build = Path.of(System.getProperty("xq.board.programs")).getParent().getParent()
                .getParent();
        XQMtThreadContextsTest test = new XQMtThreadContextsTest(
                build.resolve("testing").resolve("fake_tamsel_probe").resolve("fake_tamsel_probe"));
        try {
            List<String> table = new ArrayList<>(Arrays.asList(
                    "12", "1", "1", "40", "1", "5", "0", "0", "6", "1", "0", "0", "1", "112", "32",
                    Long.toString(NOT_GIVEN), "0x00019300", "0x80008483", "0x80000000",
                    "0x80000000", "0x4"));
            for (int i = 0; i < 20; ++i) {
                table.add(Long.toString(NOT_GIVEN));
            }
            test.control("mode 2");
            test.control("table " + String.join(" ", table));
            test.control("tcs 0 0 3");
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            try {
                String core = (String) ((Object[]) xq.AddTarget(PROBE, test.options()))[0];
                xq.Stop();
                checks.equal(new ArrayList<>(Arrays.asList(core + "tc0", core + "tc1", core + "tc2")),
                             children(xq), "the TCs after a stop");
                test.control("tcs 0 0 2");
                checks.equal(true, xq.Run(), "run");
                checks.equal(true, xq.Stop(), "stop");
                checks.equal(new ArrayList<>(Arrays.asList(core + "tc0", core + "tc1")), children(xq),
                             "one TC gone");
            } finally {
                xq.Disconnect();
            }
        } finally {
            test.stop();
        }
        checks.finish();
    }
}
