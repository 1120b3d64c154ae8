import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

// The backtrace of the unwind fixture (testing/unwind_fixtures, the big-endian o32 build without
// DWARF, -O2) from Java, on XQ-sim serving the simulated board's MIPS32 core stopped at
// unwind_stop's first instruction, against gdb-multiarch's backtrace of the same code under
// qemu-user (the fixture's oracle moves gdb's pcs to the board build's addresses, the same
// offsets into the same functions): FrameCount is the call stack's bound of 129 frames within
// the recursion of 131; FrameAllDetails names gdb's function of every frame, each outer frame at
// its call (the return address less the call and its delay slot), sign-extended as the core's
// pc is; the pc read in a selected frame is gdb's pc there; and StepReturn ends where gdb's
// `finish` ends, in the same function.
public class XQBoardBacktraceTest {
    private static final String FIXTURE = "unwind_o32_be_nodwarf_O2";
    private static final int FRAME_LIMIT = 129;
    private static final int CALL_BYTES = 8;

    private final JavaChecks checks = new JavaChecks();

    private static final class Place {
        final String function;
        final long pc;

        Place(String function, long pc) {
            this.function = function;
            this.pc = pc;
        }
    }

    private static long word(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    // The oracle's frames ("FRAME") and finishes ("FINISH") of the fixture on the board, in the
    // two lists, from one run of gdb.
    private static void oracle(Path fixtures, List<Place> frames, List<Place> finishes)
            throws Exception {
        ProcessBuilder builder = ProgramEnvironment.program(
                "python3", Path.of(sourceFolder(fixtures), "unwind_oracle.py").toString(), "board",
                FIXTURE, "1");
        builder.environment().put("XQ_UNWIND_FIXTURE_PATHS", fixtures.toString());
        Process process = builder.redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (BufferedReader text = new BufferedReader(
                     new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = text.readLine(); line != null; line = text.readLine()) {
                String[] fields = line.split(" ");
                if (fields.length == 4) {
                    (fields[0].equals("FRAME") ? frames : finishes)
                            .add(new Place(fields[1], Long.parseLong(fields[2])));
                }
            }
        }
        if (process.waitFor() != 0 || frames.isEmpty() || finishes.isEmpty()) {
            throw new IOException("no backtrace from the unwind oracle");
        }
    }

    // The source folder of the fixtures, as the build tree's paths module names its source.
    private static String sourceFolder(Path fixtures) throws IOException {
        for (String line : Files.readAllLines(
                     fixtures.resolve("unwind_fixture_paths.py"), StandardCharsets.UTF_8)) {
            if (line.startsWith("SOURCE = \"")) {
                return Path.of(line.substring(10, line.length() - 1)).getParent().toString();
            }
        }
        throw new IOException("no source named in " + fixtures);
    }

    private void walk(XQ xq, String elf, List<Place> frames, List<Place> finishes)
            throws Exception {
        long start = BoardProcesses.symbol(elf, "unwind_stop");
        checks.equal(frames.get(0).pc, start, "gdb stops at unwind_stop's first instruction");
        checks.equal(FRAME_LIMIT, xq.FrameCount(), "frames up to the bound");
        Object[] every = (Object[]) xq.FrameAllDetails();
        checks.equal(FRAME_LIMIT, every.length, "FrameAllDetails");
        checks.check(frames.size() > FRAME_LIMIT, "gdb's frames go beyond the bound");
        for (int level = 0; level < every.length; ++level) {
            Object[] details = (Object[]) every[level];
            Place wanted = frames.get(level);
            long call = level == 0 ? wanted.pc : wanted.pc - CALL_BYTES;
            String what = "frame " + level;
            checks.equal(wanted.function, details[1], what + ": function");
            checks.equal(BoardProcesses.coreAddress(call), ((Number) details[0]).longValue(),
                         what + ": call site");
            checks.equal(call - BoardProcesses.symbol(elf, wanted.function),
                         ((Number) details[2]).longValue(), what + ": offset");
        }
        for (int level : new int[] {1, 2, FRAME_LIMIT - 1}) {
            xq.FrameSetCurrent(level);
            checks.equal(frames.get(level).pc, word(xq.ReadRegister("pc")),
                         "the pc in frame " + level);
            xq.FrameSetCurrent(0);
        }
        Place finished = finishes.get(0);
        checks.equal(true, xq.StepReturn(), "StepReturn");
        checks.check(BoardProcesses.halts(xq), "StepReturn halts");
        checks.equal(finished.pc, word(xq.ReadRegister("pc")), "where gdb's finish ends");
        checks.equal(finished.function, ((Object[]) xq.FrameDetails(0))[1],
                     "the function gdb's finish ends in");
    }

    public static void main(String[] args) throws Exception {
        XQBoardBacktraceTest test = new XQBoardBacktraceTest();
        Path fixtures = Path.of(System.getProperty("xq.board.programs")).getParent().getParent()
                .resolve("unwind_fixtures");
        String elf = fixtures.resolve("programs").resolve(FIXTURE + ".elf").toString();
        List<Place> frames = new ArrayList<>();
        List<Place> finishes = new ArrayList<>();
        oracle(fixtures, frames, finishes);
        String identifier = "XQ-ext backtrace-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(new long[] {0x1A5C124FL}, elf, identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            try {
                String stopped = BoardProcesses.runToLocation(xq, identifier, elf, "unwind_stop");
                test.checks.equal("", stopped, "run to unwind_stop");
                if (stopped.isEmpty()) {
                    test.walk(xq, elf, frames, finishes);
                }
            } finally {
                xq.Disconnect();
            }
        });
        test.checks.finish();
    }
}
