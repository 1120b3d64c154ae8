import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

// The FreeRTOS awareness from Java, on XQ-sim serving the simulated board's MIPS32 core with the
// FreeRTOS-shaped program (testing/freertos_fixture, the big-endian PIC32MZ build) stopped at
// freertos_stop, against gdb-multiarch's reading of the kernel's lists in the program's Linux
// build stopped at the same function under qemu-user: the awareness of FreeRTOS, switched on at
// the stop, makes the core's OS FreeRTOS (kind 6), and the core's child threads, listed once, are
// the tasks numbered in the order the awareness finds them, announced with gdb's names; the
// running task's pc is the core's.
public class XQBoardFreertosTest {
    private static final String FIXTURE = "freertos_pic32mz_be";
    private static final int FREERTOS_KIND = 6;

    private final JavaChecks checks = new JavaChecks();
    private long start;
    private long stop;
    private final List<String> titles = new ArrayList<>();
    private final List<Boolean> running = new ArrayList<>();

    // The oracle's lines for the build (freertos_oracle.py print_lines).
    private void oracle(Path fixtures) throws Exception {
        ProcessBuilder builder = ProgramEnvironment.program(
                "python3", System.getProperty("xq.freertos.oracle"), fixtures.toString(), FIXTURE,
                "lines");
        Process process = builder.redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (BufferedReader text = new BufferedReader(
                     new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = text.readLine(); line != null; line = text.readLine()) {
                String[] fields = line.split(" ", 4);
                switch (fields[0]) {
                case "START":
                    start = Long.parseLong(fields[1]);
                    break;
                case "STOP":
                    stop = Long.parseLong(fields[1]);
                    break;
                case "TASK":
                    running.add(fields[2].equals("1"));
                    titles.add(fields[3]);
                    break;
                default:
                    break;
                }
            }
        }
        if (process.waitFor() != 0 || titles.isEmpty()) {
            throw new IOException("no kernel from the FreeRTOS oracle");
        }
    }

    // The number of a title "FreeRTOS Task <number>: <name>".
    private static int taskNumber(String title) {
        String[] words = title.split(" ");
        return words.length > 2 ? Integer.parseInt(words[2].replace(":", "")) : -1;
    }

    private void check(XQ xq, String identifier, String elf) throws Exception {
        xq.EnableAllMemory(identifier);
        xq.AddTarget(identifier);
        xq.Stop();
        String core = xq.GetCurrentTarget();
        xq.LoadProgramFileEx(elf, false, 0x3);
        checks.equal(0, ((Number) ((Object[]) xq.GetOSInfo())[0]).intValue(),
                     "no OS awareness after the load alone");
        xq.WriteRegister("pc", BoardProcesses.coreAddress(start));
        String made = xq.CreateBreakpoint(0, "freertos_stop");
        checks.equal("", xq.GetLastBreakpointError(made), "the breakpoint");
        checks.equal(true, xq.Run() && BoardProcesses.halts(xq), "a halt at freertos_stop");
        xq.ClearAllBreakpoints();
        long corePc = ((Number) xq.ReadRegister("pc")).longValue();
        checks.equal(stop, corePc, "stopped at freertos_stop");
        checks.equal(0L, ((Number) xq.SetOSFeature(core, FREERTOS_KIND, 0, 1)).longValue(),
                     "the FreeRTOS awareness was off");
        checks.equal(FREERTOS_KIND, ((Number) ((Object[]) xq.GetOSInfo())[0]).intValue(),
                     "the OS kind the awareness takes");
        Object[] status = (Object[]) xq.GetThreadStatus();
        Object[] children = (Object[]) xq.GetChildThreads();
        Object[] records = (Object[]) status[11];
        List<String> announced = new ArrayList<>();
        for (int i = 0; i < children.length; ++i) {
            checks.equal(children[i], ((Object[]) status[5])[i], "child " + i);
            announced.add(BoardProcesses.announcedName((Object[]) records[i]));
        }
        // The task numbers of the titles give the order the tasks were found in.
        List<String> numbered = new ArrayList<>(announced);
        numbered.sort(Comparator.comparingInt(XQBoardFreertosTest::taskNumber));
        checks.equal(titles, numbered, "the tasks, in the order they are found");
        for (int i = 0; i < titles.size(); ++i) {
            int child = announced.indexOf(titles.get(i));
            if (running.get(i) && child >= 0) {
                xq.SelectTarget((String) children[child]);
                checks.equal(corePc, ((Number) xq.ReadRegister("pc")).longValue(),
                             titles.get(i) + ": the core's pc");
            }
        }
        xq.SelectTarget(core);
    }

    public static void main(String[] args) throws Exception {
        XQBoardFreertosTest test = new XQBoardFreertosTest();
        Path fixtures = Path.of(System.getProperty("xq.freertos.fixtures"));
        String elf = fixtures.resolve("programs").resolve(FIXTURE + ".elf").toString();
        test.oracle(fixtures);
        String identifier = "XQ-ext freertos-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(new long[] {0x1A5C124FL}, elf, identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            try {
                test.check(xq, identifier, elf);
            } finally {
                xq.Disconnect();
            }
        });
        test.checks.finish();
    }
}
