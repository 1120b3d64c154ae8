import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

// Real-time trace of a Korva core from Java with the deliverable library, through the fake UDP
// probe with its trace model (a ZA-redad probe) and a Zib core of four threads in its detection
// table. The probe answers on the management port 59 of this host, so the program starts itself
// again in network and mount namespaces of its own (with a fresh /var/tmp and /dev/shm, where the
// probe connection keeps its host-wide state). The core emits a scenario of the Korva trace
// encoder; a collection over channel 4 writes the encoder's bytes, a collection into the probe's
// buffer is downloaded over UDP with the dropped packets fetched again (as the probe model's
// state tells), and a collection without a raw file is refused with its ProfilerError text.
public class XQKorvaTraceProbeTest {
    private static final String INSIDE = "xq.own.network";
    private static final String IDENTIFIER = "ZA-redad 42";
    private static final int CHANNEL_MODE = 1;
    private static final int BUFFER_MODE = 2;
    private static final int PACKET_SIZE = 64;

    // The fake probe program, steered by control lines; the lines of the datagrams it handles
    // are read meanwhile, so that its output never blocks it.
    static final class TraceProbe implements AutoCloseable {
        private final Process process;
        private final Writer control;
        private final BlockingQueue<String> lines = new LinkedBlockingQueue<>();

        TraceProbe(String program, Path source, String... options) throws Exception {
            List<String> command = new ArrayList<>(List.of(program, "--address", "127.0.0.1",
                    "--port", "59", "--session", "--board", "0x100f:z", "--xq-mode", "1",
                    "--trace-probe", "za-redad", "--trace-source", source.toString(),
                    "--trace-packet-size", Integer.toString(PACKET_SIZE)));
            command.addAll(Arrays.asList(options));
            process = ProgramEnvironment.program(new ProcessBuilder(command))
                              .redirectError(ProcessBuilder.Redirect.INHERIT)
                              .start();
            control = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
            Thread reader = new Thread(() -> {
                try (BufferedReader in = new BufferedReader(
                             new InputStreamReader(process.getInputStream(),
                                     StandardCharsets.UTF_8))) {
                    for (String line = in.readLine(); line != null; line = in.readLine()) {
                        lines.add(line);
                    }
                } catch (IOException e) {
                    // The probe went away: the test sees no further lines.
                }
                lines.add("");
            });
            reader.setDaemon(true);
            reader.start();
            String first = next();
            if (!first.startsWith("ready ")) {
                throw new IOException("the probe did not start: " + first);
            }
        }

        private String next() throws Exception {
            String line = lines.poll(60, TimeUnit.SECONDS);
            if (line == null || line.isEmpty()) {
                throw new IOException("the probe said nothing");
            }
            return line;
        }

        // The trace model's state lines by their first word after "trace".
        Map<String, List<String>> state() throws Exception {
            control.write("trace state\n");
            control.flush();
            Map<String, List<String>> state = new TreeMap<>();
            for (String line = next(); !line.equals("ok trace state"); line = next()) {
                if (line.startsWith("trace ")) {
                    String[] words = line.split(" ", 3);
                    state.computeIfAbsent(words[1], k -> new ArrayList<>())
                            .add(words.length > 2 ? words[2] : "");
                }
            }
            return state;
        }

        @Override
        public void close() throws IOException {
            control.close();
            try {
                process.waitFor(60, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                process.destroy();
            }
        }
    }

    private static void relaunchInOwnNetwork() throws Exception {
        List<String> java = new ArrayList<>();
        java.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        java.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
        java.add("-D" + INSIDE + "=1");
        java.add("-cp");
        java.add(System.getProperty("java.class.path"));
        java.add(XQKorvaTraceProbeTest.class.getName());
        // The system's tools run without the sanitizers that a sanitized run preloads.
        List<String> command = new ArrayList<>(List.of("unshare", "--net", "--mount", "sh", "-c",
                "env -u LD_PRELOAD ip link set lo up && "
                        + "env -u LD_PRELOAD mount -t tmpfs tmpfs /var/tmp && "
                        + "env -u LD_PRELOAD mount -t tmpfs tmpfs /dev/shm && exec \"$0\" \"$@\""));
        command.addAll(java);
        Process inside = new ProcessBuilder(command).inheritIO().start();
        System.exit(inside.waitFor());
    }

    // The state lines expected, as the probe's state holds them.
    private static List<String> lines(String... lines) {
        return new ArrayList<>(Arrays.asList(lines));
    }

    private static byte[] scenario(Path folder) throws Exception {
        Path raw = folder.resolve("capture.raw");
        Process run = ProgramEnvironment.program(System.getProperty("xq.korva.trace.scenario"),
                "capture", raw.toString()).redirectError(ProcessBuilder.Redirect.INHERIT)
                              .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                              .start();
        if (run.waitFor() != 0) {
            throw new IOException("the scenario program failed");
        }
        return Files.readAllBytes(raw);
    }

    private static XQ connect(JavaChecks checks) {
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        Map<String, String> options = new TreeMap<>();
        options.put("search-location", "127.0.0.1");
        Object[] targets = (Object[]) xq.AddTarget(IDENTIFIER, options);
        checks.equal(4, targets.length, "the Zib core's threads: " + xq.GetScanTargetLog(IDENTIFIER));
        return xq;
    }

    private static void exercise(JavaChecks checks, Path folder) throws Exception {
        String program = System.getProperty("xq.fake.udp.probe");
        byte[] source = scenario(folder);
        Path sourceFile = folder.resolve("source.raw");
        Files.write(sourceFile, source);

        // Over channel 4: the collector's raw file is what the core emitted.
        try (TraceProbe probe = new TraceProbe(program, sourceFile, "--trace-stream-step", "256")) {
            XQ xq = connect(checks);
            Path raw = folder.resolve("channel.raw");
            xq.RTTStartCollection(raw.toString(), "", false, CHANNEL_MODE);
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
            while (xq.RTTGetProgress() < source.length && System.nanoTime() < deadline) {
                Thread.sleep(10);
            }
            checks.equal((long) source.length, xq.RTTGetProgress(), "bytes collected");
            xq.RTTStopCollection();
            checks.equal(source, Files.readAllBytes(raw), "channel raw file");
            checks.check(Files.exists(folder.resolve("channel.raw.hdr")), "channel header file");
            checks.equal(lines("0 0 4 0 0 " + PACKET_SIZE, "1 0 4 1 0 0", "0 0 4 0 0 0"),
                    probe.state().get("written"), "settings written");

            // No raw file: refused, and no stream started.
            checks.throwsExactly(XQscript.ProfilerError.class,
                    "No file name given for captured raw trace data",
                    () -> {
                        xq.RTTStartCollection("", "", false, CHANNEL_MODE);
                        return null;
                    },
                    "collection without a raw file");
            checks.equal(lines("0 0"), probe.state().get("streaming"), "no stream");
            xq.Disconnect();
        }

        // Into the probe's buffer, downloaded over UDP ("FastTransfer" of the per-user "Profiler"
        // settings, the INI file of that topic in this test's settings folder) with packets 1 and
        // 4 left out once.
        Path settings = Path.of(System.getenv("ZELKIN_USER_CONFIG"), "profiler_config");
        Files.writeString(settings, "FastTransfer=1\n");
        try (TraceProbe probe = new TraceProbe(program, sourceFile, "--trace-drop", "1",
                     "--trace-drop", "4")) {
            XQ xq = connect(checks);
            Path raw = folder.resolve("buffer.raw");
            Path processed = folder.resolve("buffer.txt");
            xq.RTTStartCollection(raw.toString(), processed.toString(), false, BUFFER_MODE);
            checks.equal(lines("2 " + source.length), probe.state().get("buffer"), "capturing");
            xq.RTTStopCollection();
            Map<String, List<String>> state = probe.state();
            checks.equal(lines("3 " + source.length), state.get("buffer"), "stopped with data");
            checks.equal(lines("1", "4"), state.get("refetched"), "packets fetched again");
            checks.equal(source, Files.readAllBytes(raw), "downloaded raw file");
            checks.check(Files.exists(folder.resolve("buffer.raw.hdr")), "download header file");
            checks.check(Files.readString(processed).startsWith("# Korva Real Time data : "),
                    "text dump");
            xq.Disconnect();
        } finally {
            Files.delete(settings);
        }
    }

    public static void main(String[] args) throws Exception {
        if (System.getProperty(INSIDE) == null) {
            relaunchInOwnNetwork();
            return;
        }
        JavaChecks checks = new JavaChecks();
        Path folder = Files.createTempDirectory("xq_korva_trace_probe");
        try {
            exercise(checks, folder);
        } finally {
            BoardProcesses.removeScratch(folder);
        }
        checks.finish();
    }
}
