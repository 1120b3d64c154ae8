import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import org.mozilla.javascript.Context;
import org.mozilla.javascript.json.JsonParser;

// Call stacks of an ARM7 thread from Java with the deliverable library, against gdb-multiarch's
// backtrace of the same program under qemu-arm. A program of nested calls (main, outer, middle,
// leaf) is built with the ARM cross compiler for APCS frames, unoptimised and optimised, and run
// under qemu-arm with gdb's stub to a breakpoint in leaf by the python tests' gdb script
// (arm_stack_snapshot.py, named by the system property xq.python.tests' directory). What gdb
// reads there (r0 to r15 and cpsr, the stack from sp up and the code of the functions of its
// backtrace) becomes the state of the ARM thread of a demonstration probe, whose registers and
// memory the program writes and reads back; it loads the program's symbols. Then FrameCount is
// gdb's number of frames, FrameAllDetails names gdb's functions frame by frame, ReadRegister of
// the pc and of sp in each selected frame are gdb's frame pc and sp there, and each frame's call
// site is the instruction before that pc (frame 0's is its pc). The code beyond the program's
// own functions is not in the probe's memory: main's return address follows no call there, and
// the stack ends at main, as gdb's backtrace does.
public class XQArmUnwindTest {
    private static final String SOURCE = """
            volatile int sink;
            __attribute__((noinline)) int leaf(int a, int b) { sink = a * b; return sink + 1; }
            __attribute__((noinline)) int middle(int a) {
                int r = leaf(a, a + 2); sink = r; return r * 3; }
            __attribute__((noinline)) int outer(int a) {
                int r = middle(a + 1); sink = r; return r + 5; }
            int main(void) { return outer(4) & 0x7f; }
            """;
    private static final String COMPILER = "/usr/bin/arm-linux-gnueabi-gcc";
    private static final String GDB = "/usr/bin/gdb-multiarch";
    private static final String QEMU = "/usr/bin/qemu-arm";
    private static final String STOP = "leaf";
    private static final int STACK_BYTES = 512;
    private static final int SYMBOLS_ONLY = 0x2;
    private static final long CALL_BYTES = 4;
    private static final long GDB_LIMIT_SECONDS = 120;
    private static final String SNAPSHOT = "SNAPSHOT ";

    // What gdb saw at the stop: its registers by name, the stack from sp up, the code of each
    // function by its start, the frames innermost first (name, pc, sp) and the text of bt.
    private record Snapshot(Map<String, Long> registers, byte[] stack, Map<Long, byte[]> code,
                            List<Object[]> frames, String backtrace) {}

    private static Path build(Path directory, String optimisation) throws Exception {
        Path source = directory.resolve("nested.c");
        Files.writeString(source, SOURCE);
        Path program = directory.resolve("nested_" + optimisation);
        Process compiler = ProgramEnvironment.program(COMPILER, "-" + optimisation, "-g", "-marm",
                "-mapcs-frame", "-static", "-o", program.toString(), source.toString())
                .inheritIO().start();
        if (compiler.waitFor() != 0) {
            throw new IOException(COMPILER + " failed on " + source);
        }
        return program;
    }

    // The snapshot the python tests' gdb script prints of the program at the stop.
    private static Snapshot snapshot(Path program) throws Exception {
        Path script = Path.of(System.getProperty("xq.python.tests"), "arm_stack_snapshot.py");
        String settings = String.format(
                "python qemu = '%s'; program = '%s'; stop = '%s'; stack_bytes = %d; bt_calls = 0",
                QEMU, program, STOP, STACK_BYTES);
        Process gdb = ProgramEnvironment.program(GDB, "-nx", "-batch", "-ex", settings, "-x",
                script.toString()).redirectErrorStream(true).start();
        gdb.getOutputStream().close();
        String output = new String(gdb.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (!gdb.waitFor(GDB_LIMIT_SECONDS, TimeUnit.SECONDS)) {
            gdb.destroyForcibly();
            throw new IOException("gdb-multiarch did not finish:\n" + output);
        }
        for (String line : output.split("\n")) {
            if (line.startsWith(SNAPSHOT)) {
                return parse(line.substring(SNAPSHOT.length()));
            }
        }
        throw new IOException("gdb-multiarch gave no snapshot:\n" + output);
    }

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    private static Snapshot parse(String json) throws Exception {
        Context context = Context.enter();
        try {
            Map<?, ?> found = (Map<?, ?>) new JsonParser(context, context.initStandardObjects())
                    .parseValue(json);
            Map<String, Long> registers = new LinkedHashMap<>();
            for (Map.Entry<?, ?> r : ((Map<?, ?>) found.get("registers")).entrySet()) {
                registers.put(r.getKey().toString(), number(r.getValue()));
            }
            Map<Long, byte[]> code = new LinkedHashMap<>();
            for (Map.Entry<?, ?> c : ((Map<?, ?>) found.get("code")).entrySet()) {
                code.put(Long.parseLong(c.getKey().toString()),
                        HexFormat.of().parseHex(c.getValue().toString()));
            }
            List<Object[]> frames = new ArrayList<>();
            for (Object frame : (List<?>) found.get("frames")) {
                List<?> f = (List<?>) frame;
                frames.add(new Object[] {f.get(0).toString(), number(f.get(1)), number(f.get(2))});
            }
            return new Snapshot(registers, HexFormat.of().parseHex(found.get("stack").toString()),
                    code, frames, found.get("bt").toString());
        } finally {
            Context.exit();
        }
    }

    private static long word(Object value) {
        if (value instanceof Integer) {
            return Integer.toUnsignedLong((Integer) value);
        }
        return ((Number) value).longValue();
    }

    // gdb's registers and memory into the thread of the XQ's target, each read back.
    private static void placeState(JavaChecks checks, XQ xq, Snapshot state) {
        for (Map.Entry<String, Long> r : state.registers().entrySet()) {
            xq.WriteRegister(r.getKey().toUpperCase(), r.getValue());
        }
        for (Map.Entry<String, Long> r : state.registers().entrySet()) {
            checks.equal(r.getValue(), word(xq.ReadRegister(r.getKey().toUpperCase(), false)),
                    r.getKey() + " read back");
        }
        Map<Long, byte[]> blocks = new LinkedHashMap<>();
        blocks.put(state.registers().get("r13"), state.stack());
        blocks.putAll(state.code());
        for (Map.Entry<Long, byte[]> b : blocks.entrySet()) {
            checks.equal((long) b.getValue().length,
                    word(xq.WriteMemory(b.getKey(), b.getValue().length, 1, b.getValue())),
                    String.format("memory at 0x%x written", b.getKey()));
        }
        for (Map.Entry<Long, byte[]> b : blocks.entrySet()) {
            checks.equal(b.getValue(), xq.ReadMemoryBlock(b.getKey(), b.getValue().length, 0),
                    String.format("memory at 0x%x read back", b.getKey()));
        }
    }

    private static void checkBacktrace(JavaChecks checks, XQ xq, Path program, Snapshot state,
                                       String name) {
        List<Object[]> gdbFrames = state.frames();
        List<String> gdbNames = new ArrayList<>();
        List<String> gdbCalls = new ArrayList<>();
        List<String> gdbRegisters = new ArrayList<>();
        for (int level = 0; level < gdbFrames.size(); ++level) {
            Object[] f = gdbFrames.get(level);
            gdbNames.add((String) f[0]);
            gdbCalls.add(Long.toHexString((Long) f[1] - (level == 0 ? 0 : CALL_BYTES)));
            gdbRegisters.add(String.format("%s 0x%x 0x%x", f[0], f[1], f[2]));
        }
        // The program's own functions, innermost first, as gdb's bt prints them.
        checks.equal("[leaf, middle, outer, main]", gdbNames.toString(),
                name + " gdb's frames:\n" + state.backtrace());
        placeState(checks, xq, state);
        xq.LoadProgramFileEx(program.toString(), false, SYMBOLS_ONLY);
        checks.equal(gdbFrames.size(), xq.FrameCount(),
                name + " FrameCount:\n" + state.backtrace());
        Object[] every = (Object[]) xq.FrameAllDetails();
        List<String> names = new ArrayList<>();
        List<String> calls = new ArrayList<>();
        for (Object entry : every) {
            names.add(String.valueOf(((Object[]) entry)[1]));
            calls.add(Long.toHexString(word(((Object[]) entry)[0])));
        }
        checks.equal(gdbNames.toString(), names.toString(), name + " FrameAllDetails' names");
        checks.equal(gdbCalls.toString(), calls.toString(), name + " FrameAllDetails' call sites");
        List<String> seen = new ArrayList<>();
        for (int level = 0; level < gdbFrames.size() && level < every.length; ++level) {
            checks.equal(0, xq.FrameSetCurrent(level), name + " frame " + level + " selected");
            try {
                seen.add(String.format("%s 0x%x 0x%x", names.get(level),
                        word(xq.ReadRegister("R15", true)), word(xq.ReadRegister("R13", true))));
            } finally {
                xq.FrameSetCurrent(0);
            }
        }
        checks.equal(gdbRegisters.toString(), seen.toString(),
                name + " each frame's pc and sp:\n" + state.backtrace());
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        Path scratch = Files.createTempDirectory("xq_arm_unwind");
        String probe = "demo ARM unwind " + ProcessHandle.current().pid();
        XQ xq = XQscript.CreateXQ();
        try {
            for (String optimisation : new String[] {"O0", "O2"}) {
                Path program = build(scratch, optimisation);
                Snapshot state = snapshot(program);
                BoardProcesses.onDemoProbe(xq, probe,
                        () -> checkBacktrace(checks, xq, program, state, optimisation));
            }
        } finally {
            BoardProcesses.removeScratch(scratch);
        }
        xq.delete();
        checks.finish();
    }
}
