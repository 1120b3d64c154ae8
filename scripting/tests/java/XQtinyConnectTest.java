import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;

// XQtiny from Java: the simulated MIPS board (two cores, each behind its own TAP) served by
// XQ-sim, both started here as the main command starts them; the programs are named by the
// system properties xq.board and xq.sim. The cores run the board's demo program, whose loop
// calls demo_tick once a round; its addresses come from the MIPS nm.
public class XQtinyConnectTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long[] IDCODES = {0x1A5C124FL, 0x8B6D224FL};
    // Free words of the board's RAM, far above the demo program.
    private static final long SCRATCH = 0x80400000L;
    private static final long JR_RA = 0x03E00008L;
    private static final int SOFTWARE_BREAKPOINT = 0;
    // Run-state polls before a core that should have stopped counts as running on.
    private static final int STATE_POLLS = 1_000_000;
    private static final String NOT_CONFIGURED =
            "No XQ has been configured. Please use UseTarget";

    // The value of the [name, value] entry of a CpuInfo list.
    private static Object property(Object info, String name) {
        for (Object entry : (Object[]) info) {
            Object[] pair = (Object[]) entry;
            if (name.equals(pair[0])) {
                return pair[1];
            }
        }
        return null;
    }

    private static void countsAndCores(String identifier) {
        XQtiny tiny = new XQtiny(identifier);
        try {
            checks.equal(2, tiny.GetSoCCount(), "SoCs");
            checks.equal(2, tiny.GetCoreCount(), "cores of the board");
            checks.equal("autodetected", tiny.GetXQMode(), "mode after detection");
            for (int soc = 0; soc < IDCODES.length; ++soc) {
                tiny.SetSoC(soc);
                checks.equal(1, tiny.GetCoreCount(), "cores of SoC " + soc);
                checks.equal(soc, tiny.GetFlatCore(), "flat number of SoC " + soc);
                checks.equal(IDCODES[soc], tiny.GetJTAGId(), "IDCODE of SoC " + soc);
                Object info = tiny.CpuInfo();
                checks.check(info instanceof Object[] && ((Object[]) info).length > 0,
                             "CpuInfo of SoC " + soc + " is a list: " + JavaChecks.describe(info));
                checks.equal("big", property(info, "endian"), "byte order of SoC " + soc);
                Object prid = property(info, "prid");
                checks.check(prid instanceof Number && ((Number) prid).longValue() != 0,
                             "PRId of SoC " + soc + ": " + JavaChecks.describe(prid));
            }
            tiny.SetSoC(5);
            checks.throwsExactly(XQscript.Error.class,
                                 "SoC index 5 out of range for 2 SoCs", tiny::GetJTAGId,
                                 "SoC outside the board");
        } finally {
            tiny.delete();
        }
    }

    // The demo program's symbols, name to the address the 32-bit cores see.
    private static Map<String, Long> demoSymbols() throws IOException, InterruptedException {
        Path elf = Path.of(System.getProperty("xq.board")).resolveSibling("programs")
                           .resolve("mips_board_demo_be.elf");
        Process nm = ProgramEnvironment.program("mips-linux-gnu-nm", elf.toString())
                             .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        Map<String, Long> symbols = new HashMap<>();
        try (BufferedReader listing = new BufferedReader(
                     new InputStreamReader(nm.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = listing.readLine(); line != null; line = listing.readLine()) {
                String[] fields = line.trim().split("\\s+");
                if (fields.length == 3) {
                    symbols.put(fields[2], Long.parseUnsignedLong(fields[0], 16) & 0xFFFFFFFFL);
                }
            }
        }
        checks.equal(0, nm.waitFor(), "mips-linux-gnu-nm " + elf);
        return symbols;
    }

    private static long word(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    // The numbers of a list as the script API gives it (a typed array or a list of numbers).
    private static long[] words(Object value) {
        if (value instanceof long[]) {
            return (long[]) value;
        }
        if (value instanceof int[]) {
            return Arrays.stream((int[]) value).mapToLong(n -> n & 0xFFFFFFFFL).toArray();
        }
        return Arrays.stream((Object[]) value).mapToLong(XQtinyConnectTest::word).toArray();
    }

    private static BigInteger handle(Object value) {
        return new BigInteger(String.valueOf(value));
    }

    private static Object[] runToStop(XQtiny tiny) {
        tiny.Run();
        for (int i = 0; i < STATE_POLLS; ++i) {
            Object[] state = (Object[]) tiny.GetState();
            if (!"running".equals(state[0])) {
                return state;
            }
        }
        tiny.Stop();
        return (Object[]) tiny.GetState();
    }

    private static void memory(XQtiny tiny) {
        tiny.WriteMemory(SCRATCH, 0x12345678L);
        checks.equal(0x12345678L, word(tiny.ReadMemory(SCRATCH)), "word read back");
        long[] block = {1L, 0x80000000L, 0xFFFFFFFFL, 0x00C0FFEEL};
        checks.equal(4L, tiny.WriteMemoryBlock(SCRATCH + 16, 4, 4, block), "words written");
        checks.equal(block, words(tiny.ReadMemoryBlock(SCRATCH + 16, 4)), "block read back");
        checks.equal(0x00C0FFEEL, word(tiny.ReadMemory(SCRATCH + 28)), "the block's last word");
    }

    // The program's registers are put back afterwards: it runs on from where it stopped.
    private static void registers(XQtiny tiny) {
        String[] names = {"t0", "t1", "t2"};
        Object saved = tiny.ReadRegisters(names);
        long[] values = {0x11111111L, 0x22222222L, 0xFFFFFFFEL};
        tiny.WriteRegisters(names, values);
        checks.equal(values, words(tiny.ReadRegisters(new long[] {8, 9, 10})),
                     "t0 to t2 by number");
        long[] gprs = words(tiny.ReadRegisters(new String[] {
                "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
                "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9",
                "k0", "k1", "gp", "sp", "s8", "ra"}));
        checks.equal(32, gprs.length, "GPRs read");
        checks.equal(0L, gprs[0], "zero");
        checks.equal(0xFFFFFFFEL, gprs[10], "t2 by name");
        Object[] state = (Object[]) tiny.GetState();
        checks.equal(word(state[1]), word(tiny.ReadRegister("pc")), "pc and the stop's pc");
        tiny.WriteRegisters(names, saved);
    }

    // A software breakpoint on demo_tick hit, then single steps through demo_tick to its
    // caller: each moves the pc by one instruction, or to ra after the return.
    private static void breakpointAndSteps(XQtiny tiny, Map<String, Long> symbols) {
        long tick = symbols.get("demo_tick");
        long code = word(tiny.ReadMemory(tick));
        Object created = tiny.CreateBreakpoint(tick, SOFTWARE_BREAKPOINT, "auto", null);
        Object[] state = runToStop(tiny);
        checks.equal("sw_break", state[0], "stop at the breakpoint");
        checks.equal(tick, word(state[1]), "stop's pc");
        checks.equal(handle(created), handle(tiny.GetTriggeredBreakpointID()),
                     "the breakpoint that stopped the core");
        tiny.SuppressBreakpoint(created, true);
        tiny.Step();
        tiny.SuppressBreakpoint(created, false);
        long pc = word(tiny.ReadRegister("pc"));
        checks.equal(tick + 4, pc, "pc after a step over the breakpoint");
        long returnAddress = word(tiny.ReadRegister("ra"));
        boolean returned = false;
        for (int i = 0; i < 32 && !returned; ++i) {
            returned = word(tiny.ReadMemory(pc)) == JR_RA;
            long expected = returned ? returnAddress : pc + 4;
            tiny.Step();
            Object[] stepped = (Object[]) tiny.GetState();
            checks.equal("single_stepped", stepped[0], "state after a step at " + pc);
            checks.equal(expected, word(stepped[1]), "pc after a step at " + pc);
            if (word(stepped[1]) != expected) {
                break;
            }
            pc = expected;
        }
        checks.check(returned, "stepped out of demo_tick");
        tiny.DeleteBreakpoint(created);
        checks.equal(code, word(tiny.ReadMemory(tick)), "demo_tick's code after the delete");
    }

    private static void debugging(String identifier, Map<String, Long> symbols) {
        XQtiny tiny = new XQtiny(identifier);
        try {
            tiny.Stop();
            memory(tiny);
            registers(tiny);
            breakpointAndSteps(tiny, symbols);
            tiny.Run();
            checks.equal("running", ((Object[]) tiny.GetState())[0], "state after Run");
        } finally {
            tiny.delete();
        }
    }

    private static void failures() {
        XQtiny unconfigured = XQscript.CreateXQtiny();
        checks.equal("XQ-tinyscript", unconfigured.GetName(), "name");
        checks.throwsExactly(XQscript.Error.class, NOT_CONFIGURED, unconfigured::GetSoCCount,
                             "unconfigured object");
        unconfigured.delete();
        checks.throwsExactly(XQscript.InvalidArgError.class,
                             "Invalid target identifier 'Nonsense' in parameter 'Identifier'",
                             () -> new XQtiny("Nonsense"), "identifier naming no probe");
    }

    // Last: a calling thread, once declared, stays declared.
    private static void callingThread(String identifier) throws InterruptedException {
        XQtiny tiny = new XQtiny(identifier);
        XQscript.SetCallingThread(new String[] {"Scripting::XQtiny::GetSoC()"});
        AtomicReference<String> refused = new AtomicReference<>("nothing thrown");
        AtomicReference<Object> exempt = new AtomicReference<>();
        Thread other = new Thread(() -> {
            try {
                tiny.GetSoCCount();
            } catch (XQscript.ThreadInvalidError e) {
                refused.set(e.getMessage().split("\n")[0]);
            }
            exempt.set(tiny.GetSoC());
        });
        other.start();
        other.join();
        checks.equal("XQscript or XQtinyscript was called from the wrong "
                             + "system thread.",
                     refused.get(), "another thread");
        checks.equal(0, exempt.get(), "an exempt method from another thread");
        checks.equal(2, tiny.GetSoCCount(), "the calling thread");
        tiny.delete();
    }

    public static void main(String[] args) throws Exception {
        Path scratch = Files.createTempDirectory("xqtiny_java");
        String identifier = "XQ-ext tiny-java-" + ProcessHandle.current().pid();
        try (BoardProcesses.Child board = BoardProcesses.startBoard(IDCODES)) {
            String chainPort = board.waitFor("^ready (\\d+)");
            try (BoardProcesses.Child server =
                         BoardProcesses.startServer(identifier, chainPort, scratch)) {
                server.waitFor("Listening on port (\\d+)");
                BoardProcesses.awaitIdentifier(identifier, server);
                failures();
                countsAndCores(identifier);
                debugging(identifier, demoSymbols());
                callingThread(identifier);
            }
        } finally {
            try (Stream<Path> paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
        checks.finish();
    }
}
