import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeMap;

// The ThreadX kernel awareness from Java, on XQ-sim serving the simulated board's MIPS32 core
// with the ThreadX-shaped program (testing/threadx_fixture, the big-endian build) stopped at
// threadx_stop, against gdb-multiarch's reading of the kernel in the program's Linux build
// stopped at the same function under qemu-user (the fixture's oracle moves gdb's values to the
// board build: the same offsets into the same stacks and functions): the load makes the core's
// OS ThreadX (kind 5); the core's child threads are gdb's created list, announced with gdb's
// names; every register a waiting thread's frame keeps and its backtrace are gdb's; the running
// thread's pc and frames are the core's.
public class XQBoardThreadxTest {
    private static final String FIXTURE = "threadx_o32_be";
    private static final int THREADX_KIND = 5;

    private final JavaChecks checks = new JavaChecks();

    private static final class Expected {
        String name;
        boolean running;
        final TreeMap<String, Long> registers = new TreeMap<>();
        final List<Object[]> frames = new ArrayList<>();
    }

    private long stop;
    private final List<Expected> threads = new ArrayList<>();

    // The oracle's lines for the build (threadx_oracle.py print_lines).
    private void oracle(Path fixtures) throws Exception {
        ProcessBuilder builder = ProgramEnvironment.program(
                "python3", System.getProperty("xq.threadx.oracle"), fixtures.toString(), FIXTURE);
        Process process = builder.redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (BufferedReader text = new BufferedReader(
                     new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = text.readLine(); line != null; line = text.readLine()) {
                String[] fields = line.split(" ", 4);
                switch (fields[0]) {
                case "STOP":
                    stop = Long.parseLong(fields[1]);
                    break;
                case "THREAD": {
                    Expected thread = new Expected();
                    thread.running = fields[2].equals("1");
                    thread.name = fields[3];
                    threads.add(thread);
                    break;
                }
                case "REG":
                    threads.get(Integer.parseInt(fields[1]))
                            .registers.put(fields[2], Long.parseLong(fields[3]));
                    break;
                case "FRAME": {
                    String[] frame = fields[3].split(" ");
                    threads.get(Integer.parseInt(fields[1])).frames.add(new Object[] {
                            Long.parseUnsignedLong(fields[2]), frame[0], Long.parseLong(frame[1])});
                    break;
                }
                default:
                    break;
                }
            }
        }
        if (process.waitFor() != 0 || threads.isEmpty()) {
            throw new IOException("no kernel from the ThreadX oracle");
        }
    }

    private void check(XQ xq, String elf) throws Exception {
        checks.equal(THREADX_KIND, ((Number) ((Object[]) xq.GetOSInfo())[0]).intValue(),
                     "the OS kind the load detects");
        String core = xq.GetCurrentTarget();
        long corePc = ((Number) xq.ReadRegister("pc")).longValue();
        checks.equal(stop, corePc, "stopped at threadx_stop");
        Object[] coreFrames = (Object[]) xq.FrameAllDetails();
        Object[] status = (Object[]) xq.GetThreadStatus();
        Object[] children = (Object[]) xq.GetChildThreads();
        Object[] records = (Object[]) status[11];
        checks.equal(threads.size(), children.length, "one child thread per kernel thread");
        for (int i = 0; i < children.length && i < threads.size(); ++i) {
            Expected thread = threads.get(i);
            checks.equal(thread.name, BoardProcesses.announcedName((Object[]) records[i]),
                         "the name");
            xq.SelectTarget((String) children[i]);
            Object[] frames = (Object[]) xq.FrameAllDetails();
            if (thread.running) {
                checks.equal(corePc, ((Number) xq.ReadRegister("pc")).longValue(),
                             thread.name + ": the core's pc");
                checks.equal(coreFrames.length, frames.length, thread.name + ": the core's frames");
                continue;
            }
            for (String register : thread.registers.keySet()) {
                checks.equal(thread.registers.get(register),
                             ((Number) xq.ReadRegister(register)).longValue(),
                             thread.name + ": " + register);
            }
            checks.equal(thread.frames.size(), frames.length, thread.name + ": frame count");
            for (int level = 0; level < frames.length && level < thread.frames.size(); ++level) {
                Object[] details = (Object[]) frames[level];
                Object[] wanted = thread.frames.get(level);
                String what = thread.name + ": frame " + level;
                checks.equal(wanted[0], ((Number) details[0]).longValue(), what + " address");
                checks.equal(wanted[1], details[1], what + " function");
                checks.equal(wanted[2], ((Number) details[2]).longValue(), what + " offset");
            }
        }
        xq.SelectTarget(core);
    }

    public static void main(String[] args) throws Exception {
        XQBoardThreadxTest test = new XQBoardThreadxTest();
        Path fixtures = Path.of(System.getProperty("xq.threadx.fixtures"));
        String elf = fixtures.resolve("programs").resolve(FIXTURE + ".elf").toString();
        test.oracle(fixtures);
        String identifier = "XQ-ext threadx-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(new long[] {0x1A5C124FL}, elf, identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            try {
                String stopped = BoardProcesses.runToLocation(xq, identifier, elf, "threadx_stop");
                test.checks.equal("", stopped, "run to threadx_stop");
                if (stopped.isEmpty()) {
                    test.check(xq, elf);
                }
            } finally {
                xq.Disconnect();
            }
        });
        test.checks.finish();
    }
}
