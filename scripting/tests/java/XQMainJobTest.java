import com.marlstone.XQscript.ProgramFile;
import com.marlstone.XQscript.Scope;
import com.marlstone.XQscript.Section;
import com.marlstone.XQscript.SectionList;
import com.marlstone.XQscript.Source;
import com.marlstone.XQscript.SymbolList;
import com.marlstone.XQscript.SymbolScope;
import com.marlstone.XQscript.SymbolScopeList;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// The main job's walk from Java, with the deliverable library, over XQ-sim serving the simulated
// board (one big-endian MIPS32 core running the demo program): all memory enabled for the probe,
// the target added, the core's display name and instruction sets shown, the core halted in the
// demo, the GPRs and CP0's registers read by name, memory and a register written and read back
// through a second client of the probe (XQtiny), two runs to a software breakpoint on demo_tick
// (the stop text, and a0 the round that the demo's count equals), single steps that move the
// pc, a run on that the count shows, a data request through which the probe samples the
// growing count into a channel, a reset that leaves the core at the reset vector, and the demo
// loaded from srec_cat's Intel HEX file and S-records, read back, run from the S7 start. Then it
// loads the demo program itself, halts at demo_tick and names the PC and a few of nm's addresses
// by LookUpSymbol (an address inside demo_tick has none), and with the demo's symbols loaded
// shows the symbol choices of demo_tick and the completions of a prefix. Last, with the symbols of
// the demo built with debug information loaded, it walks the target's program file through its
// views (GetProgramFile): its sections against readelf -S, the source at demo_tick, the symbols
// of the function scope there with their C declarations, and a global found by its name. Each
// step prints what it gave; a step that fails is reported and the walk goes on where it can.
public class XQMainJobTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final long RESET_VECTOR = 0xBFC00000L;
    private static final int SOFTWARE = 0;
    // LoadProgramFileEx's flags that read the program file's symbols and leave memory alone.
    private static final int SYMBOLS_ONLY = 0x2;
    private static final String DEMO_SOURCE = "demo.c";
    private static final long SCRATCH = 0x80400000L;
    private static final long PATTERN = 0x12345678L;
    private static final long[] BLOCK = {0x11111111L, 0x22222222L, 0x33333333L, 0x44444444L};
    private static final int HITS = 2;
    private static final int STEPS = 3;
    // The data request that samples demo_counter: its ID, channel, period (microseconds), how
    // many samples, and the words of each (request ID, bytes of data, the count).
    private static final int SAMPLE_REQUEST = 1;
    private static final int SAMPLE_CHANNEL = 1;
    private static final int SAMPLE_PERIOD = 20000;
    private static final int SAMPLES = 8;
    private static final int SAMPLE_WORDS = 3;
    private static final int SAMPLE_WAIT_MS = 60_000;
    private static final long HALT_LIMIT_NS = 60_000_000_000L;
    private static final String[] CONTROL = {"hi", "lo", "pc"};
    private static final String[] CP0 = {"index", "entryhi", "badvaddr", "count", "compare",
        "status", "cause", "epc", "prid", "config", "config1", "debug", "depc", "errorepc",
        "desave"};

    private final JavaChecks checks = new JavaChecks();
    private final List<String> failed = new ArrayList<>();
    private final XQ xq = XQscript.CreateXQ();

    interface Step {
        Object run() throws Exception;
    }

    // Runs one step and prints what it gave, or what failed; null when it failed.
    private Object step(String name, Step action) {
        try {
            Object result = action.run();
            System.out.printf("  %-24s %s%n", name, show(result));
            return result == null ? Boolean.TRUE : result;
        } catch (Exception e) {
            System.out.printf("  %-24s FAILED: %s%n", name, e.getMessage());
            failed.add(name);
            checks.check(false, name + ": " + e.getMessage());
            return null;
        }
    }

    // A step's result read back: shown, and counted as failed when not as expected.
    private void expect(String name, boolean good, String text) {
        System.out.printf("  %-24s %s%s%n", name, text, good ? "" : "  (NOT AS EXPECTED)");
        if (!good) {
            failed.add(name);
        }
        checks.check(good, name + ": " + text);
    }

    // A result as the walk prints it: arrays element by element.
    private static String show(Object value) {
        if (value instanceof Object[]) {
            return Arrays.deepToString((Object[]) value);
        }
        if (value instanceof int[]) {
            return Arrays.toString((int[]) value);
        }
        if (value instanceof long[]) {
            return Arrays.toString((long[]) value);
        }
        return String.valueOf(value);
    }

    private static long word(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    private static String hex(Object value) {
        return String.format("0x%08x", word(value));
    }

    private long pc() {
        return word(xq.ReadRegister("pc"));
    }

    private String stopText() {
        return String.valueOf(((Object[]) xq.GetThreadStatus())[4]);
    }

    private boolean halts() {
        long end = System.nanoTime() + HALT_LIMIT_NS;
        while (xq.IsRunning()) {
            if (System.nanoTime() > end) {
                return false;
            }
        }
        return true;
    }

    private void describeCore() {
        System.out.println("Core");
        Object info = step("CpuInfo", () -> xq.CpuInfo());
        if (info != null) {
            for (Object entry : (Object[]) info) {
                Object[] pair = (Object[]) entry;
                String key = String.valueOf(pair[0]);
                if (Arrays.asList("display_name", "cpu_name", "prid", "endian", "has_mips32",
                                  "has_mips_16e", "has_micro_mips",
                                  "has_r6_instruction_set").contains(key)) {
                    System.out.printf("    %-22s %s%n", key, show(pair[1]));
                    if (key.equals("display_name")) {
                        expect("display name", !String.valueOf(pair[1]).isEmpty(),
                               String.valueOf(pair[1]));
                    }
                }
            }
        }
        step("ISA in use", () -> xq.GetISA());
        Object offered = step("ISAs offered", () -> xq.GetISAs());
        if (offered != null) {
            expect("MIPS32 offered", Arrays.asList((Object[]) offered).contains("mips32"),
                   show(offered));
        }
    }

    private void halt(long tick) {
        System.out.println("Halt");
        if (step("Stop", () -> xq.Stop()) == null) {
            return;
        }
        expect("halted", !xq.IsRunning(), stopText());
        Object at = step("pc", () -> hex(xq.ReadRegister("pc")));
        if (at != null) {
            // The demo's loop and demo_tick lie within a few hundred bytes of each other.
            long pc = pc();
            expect("pc in the demo", pc >= tick - 0x200 && pc < tick + 0x200,
                   Long.toHexString(pc));
        }
    }

    private void registers(XQtiny tiny) {
        System.out.println("Registers");
        List<String> names = new ArrayList<>();
        for (int n = 0; n < 32; ++n) {
            names.add("r" + n);
        }
        names.addAll(Arrays.asList(CONTROL));
        Object values = step("GPRs, hi, lo, pc", () -> xq.ReadRegisters(names.toArray(new String[0])));
        if (values != null) {
            Object[] list = (Object[]) values;
            StringBuilder row = new StringBuilder();
            for (int n = 0; n < list.length; ++n) {
                row.append(String.format("%-4s %08x  ", names.get(n), word(list[n])));
                if (n % 4 == 3 || n == list.length - 1) {
                    System.out.println("    " + row.toString().trim());
                    row.setLength(0);
                }
            }
            expect("r0", word(list[0]) == 0, hex(list[0]));
        }
        for (String name : CP0) {
            step(name, () -> hex(xq.ReadRegister(name)));
        }
        // k1, the kernel's scratch register, which the demo leaves alone.
        if (step("write k1 (r27)", () -> xq.WriteRegister("r27", 0x5A5A1234L)) != null) {
            Object seen = step("k1 through XQtiny",
                               () -> hex(((Object[]) tiny.ReadRegisters(new long[] {27}))[0]));
            expect("k1 as written", "0x5a5a1234".equals(seen), String.valueOf(seen));
        }
    }

    private void memory(XQtiny tiny, long counter, long buffer) {
        System.out.println("Memory");
        step("demo_counter", () -> word(xq.ReadLong(counter)));
        step("demo_buffer[0..3]", () -> xq.ReadMemoryBlock(buffer, 4));
        if (step("write " + hex(SCRATCH), () -> {
                xq.WriteLong(SCRATCH, PATTERN);
                return hex(PATTERN);
            }) != null) {
            Object seen = step("read by XQtiny", () -> hex(tiny.ReadMemory(SCRATCH)));
            expect("word as written", hex(PATTERN).equals(seen), String.valueOf(seen));
        }
        if (step("write a block", () -> xq.WriteMemoryBlock(SCRATCH + 16, BLOCK.length, 4,
                                                             BLOCK)) != null) {
            Object seen = step("read by XQtiny", () -> tiny.ReadMemoryBlock(SCRATCH + 16,
                                                                            BLOCK.length));
            long[] words = new long[BLOCK.length];
            if (seen instanceof int[]) {
                int[] got = (int[]) seen;
                for (int n = 0; n < words.length && n < got.length; ++n) {
                    words[n] = got[n] & 0xFFFFFFFFL;
                }
            } else if (seen instanceof Object[]) {
                Object[] got = (Object[]) seen;
                for (int n = 0; n < words.length && n < got.length; ++n) {
                    words[n] = word(got[n]);
                }
            } else if (seen instanceof long[]) {
                words = (long[]) seen;
            }
            expect("block as written", Arrays.equals(BLOCK, words), Arrays.toString(words));
        }
    }

    private void breakpoints(long tick, long counter) {
        System.out.printf("Software breakpoint on demo_tick (0x%08x)%n", tick);
        Object made = step("CreateBreakpoint", () -> xq.CreateBreakpoint(SOFTWARE, tick));
        if (made == null) {
            return;
        }
        Long previous = null;
        for (int hit = 1; hit <= HITS; ++hit) {
            if (step("run " + hit, () -> xq.Run()) == null) {
                break;
            }
            if (!halts()) {
                expect("stop " + hit, false, "still running");
                xq.Stop();
                break;
            }
            Object[] status = (Object[]) xq.GetThreadStatus();
            long at = status[6] instanceof Number ? word(status[6]) : -1;
            expect("stop " + hit, at == tick,
                   status[4] + ", pc " + Long.toHexString(at));
            Object a0 = step("a0 (round)", () -> word(xq.ReadRegister("a0")));
            Object count = step("demo_counter", () -> word(xq.ReadLong(counter)));
            if (a0 != null && count != null) {
                long round = (Long) a0;
                expect("a0 is the count", round == (Long) count
                               && (previous == null || round == previous + 1),
                       "round " + round + ", count " + count);
                previous = round;
            }
        }
        step("ClearBreakpoint", () -> {
            xq.ClearBreakpoint(String.valueOf(made));
            return "cleared";
        });
    }

    private void steps() {
        System.out.println("Single steps");
        for (int n = 1; n <= STEPS; ++n) {
            long before = pc();
            if (step("step " + n, () -> xq.Step()) == null) {
                return;
            }
            long after = pc();
            expect("moved on", halts() && after != before, String.format(
                    "0x%08x -> 0x%08x, %s", before, after, stopText()));
        }
    }

    private void runOn(long counter) {
        System.out.println("Run on");
        long before = word(xq.ReadLong(counter));
        if (step("Run", () -> xq.Run()) == null) {
            return;
        }
        expect("running", xq.IsRunning(), stopText());
        long end = System.nanoTime() + HALT_LIMIT_NS;
        long after = before;
        while (after == before && System.nanoTime() < end) {
            after = word(xq.ReadLong(counter));
        }
        step("Stop", () -> xq.Stop());
        expect("the demo counted on", after != before, before + " -> " + after);
    }

    // While the demo runs, the probe copies demo_counter into a channel by itself; each sample
    // is of the request, and larger than the one before and than the count read before the run.
    private void samples(long counter) {
        System.out.println("Data request sampling demo_counter into channel " + SAMPLE_CHANNEL);
        String target = xq.GetCurrentTarget();
        xq.ChannelFlush(SAMPLE_CHANNEL);
        try {
            if (step("DTMRequestSetup", () -> xq.DTMRequestSetup(target, SAMPLE_REQUEST,
                    SAMPLE_PERIOD, SAMPLES, SAMPLE_CHANNEL, 0, 0)) == null
                    || step("DTMAddDataRequest", () -> xq.DTMAddDataRequest(target,
                            SAMPLE_REQUEST, 0, 0, 0, counter, 0)) == null) {
                return;
            }
            long before = word(xq.ReadLong(counter));
            if (step("Run", () -> xq.Run()) == null) {
                return;
            }
            Object read = null;
            if (step("DTMStartAllRequests", () -> xq.DTMStartAllRequests(target)) != null) {
                read = step("ChannelReadBlock", () -> xq.ChannelReadBlock(SAMPLE_CHANNEL,
                        SAMPLES * SAMPLE_WORDS, 4, SAMPLE_WAIT_MS));
            }
            step("DTMStopAllRequests", () -> xq.DTMStopAllRequests(target));
            step("Stop", () -> xq.Stop());
            if (read == null) {
                return;
            }
            int[] words = (int[]) read;
            boolean good = words.length == SAMPLES * SAMPLE_WORDS;
            long previous = before;
            StringBuilder counts = new StringBuilder(Long.toString(before));
            for (int at = 0; good && at < words.length; at += SAMPLE_WORDS) {
                long count = word(words[at + 2]);
                good = words[at] == SAMPLE_REQUEST && words[at + 1] == 4 && count > previous;
                counts.append(" -> ").append(count);
                previous = count;
            }
            expect("samples grow", good, counts.toString());
        } finally {
            xq.DTMDeleteAllRequests(target);
        }
    }

    private void reset() {
        System.out.println("Reset");
        if (xq.CanSetHaltAfterReset()) {
            step("SetHaltAfterReset", () -> {
                xq.SetHaltAfterReset(true);
                return "on";
            });
        }
        if (step("HardReset", () -> {
                xq.HardReset();
                return stopText();
            }) == null) {
            return;
        }
        expect("halted after the reset", halts(), stopText());
        long at = pc();
        expect("at the reset vector", at == RESET_VECTOR, Long.toHexString(at));
        step("Run", () -> xq.Run());
        expect("running", xq.IsRunning(), stopText());
    }

    // The demo's loadable bytes (objcopy's binary image) as srec_cat writes them in Intel HEX
    // and in S-records (S7 naming _start), each loaded over wiped memory where the demo is
    // linked and read back word by word; then the PC at the S-record start and a run from it:
    // the demo's start clears demo_counter, written high first, which then grows.
    private void textLoads(String elf, long start, long counter) throws Exception {
        System.out.printf("Intel HEX and S-records of the demo at 0x%08x%n", start);
        Path folder = Files.createTempDirectory("xq-main-java-");
        try {
            Path image = folder.resolve("demo.bin");
            Path zeros = folder.resolve("zeros.bin");
            Path hex = folder.resolve("demo.hex");
            Path srec = folder.resolve("demo.srec");
            String offset = String.format("0x%x", start);
            String[][] commands = {
                {"mips-linux-gnu-objcopy", "-O", "binary", elf, image.toString()},
                {"srec_cat", image.toString(), "-binary", "-offset", offset, "-o", hex.toString(),
                    "-intel", "-address-length=4"},
                {"srec_cat", image.toString(), "-binary", "-offset", offset,
                    "-execution-start-address=" + offset, "-o", srec.toString(), "-motorola",
                    "-address-length=4"}};
            for (String[] command : commands) {
                if (ProgramEnvironment.program(command).inheritIO().start().waitFor() != 0) {
                    expect("images", false, command[0] + " failed");
                    return;
                }
            }
            byte[] bytes = Files.readAllBytes(image);
            Files.write(zeros, new byte[bytes.length]);
            int[] words = new int[bytes.length / 4];
            ByteBuffer.wrap(bytes).order(ByteOrder.BIG_ENDIAN).asIntBuffer().get(words);
            for (Path file : new Path[] {hex, srec}) {
                boolean records = file == srec;
                if (xq.IsRunning() && step("Stop", () -> xq.Stop()) == null) {
                    return;
                }
                if (step("wipe", () -> {
                        xq.LoadBinaryFile(zeros.toString(), start);
                        return bytes.length + " zero bytes";
                    }) == null
                        || step(records ? "LoadSREC" : "LoadHex", () -> {
                            if (records) {
                                xq.LoadSREC(file.toString());
                            } else {
                                xq.LoadHex(file.toString());
                            }
                            return file.getFileName().toString();
                        }) == null) {
                    continue;
                }
                Object back = step("ReadMemoryBlock", () -> words.length + " words: "
                        + Arrays.equals(words, (int[]) xq.ReadMemoryBlock(start, words.length)));
                expect("the image", String.valueOf(back).endsWith(": true"),
                       String.valueOf(back));
            }
            long at = pc();
            expect("at the S-record start", at == start, String.format("0x%08x", at));
            xq.WriteLong(counter, 0xC0DE0000L);
            if (step("Run", () -> xq.Run()) == null) {
                return;
            }
            long end = System.nanoTime() + HALT_LIMIT_NS;
            long first = word(xq.ReadLong(counter));
            long second = first;
            while (second == first && System.nanoTime() < end) {
                second = word(xq.ReadLong(counter));
            }
            step("Stop", () -> xq.Stop());
            expect("cleared and growing", first < second && second < 0xC0DE0000L,
                   first + " -> " + second);
        } finally {
            try (java.util.stream.Stream<Path> entries = Files.list(folder)) {
                for (Path entry : (Iterable<Path>) entries::iterator) {
                    Files.delete(entry);
                }
            }
            Files.delete(folder);
        }
    }

    // With the demo program's symbols loaded (no download), the symbols a breakpoint on
    // demo_tick may name: its one ELF symbol; and the completions of a prefix of it.
    private void symbolChoices(String elf) {
        System.out.println("Symbol choices of demo_tick");
        if (step("LoadProgramFileEx", () -> {
                xq.LoadProgramFileEx(elf, true, 0x2);
                return elf;
            }) == null) {
            return;
        }
        Object choices = step("StaticGlobalChoices", () -> xq.StaticGlobalChoices("demo_tick"));
        if (choices != null) {
            Object[] list = (Object[]) choices;
            boolean one = list.length == 1 && Arrays.deepEquals((Object[]) list[0],
                    new Object[] {"demo_tick", "{ label }"});
            expect("the one demo_tick", one, show(choices));
        }
        Object groups = step("SymbolComplete", () -> xq.SymbolComplete("demo_t", false, true));
        if (groups != null) {
            List<String> first = new ArrayList<>();
            for (Object name : (Object[]) ((Object[]) groups)[0]) {
                first.add(String.valueOf(name));
            }
            expect("demo_tick completed", first.contains("demo_tick"), String.join(", ", first));
        }
    }

    // Addresses of the demo that LookUpSymbol names, by their nm names.
    private static final String[] NAMED_SYMBOLS = {"_start", "main", "demo_tick", "demo_counter",
        "demo_buffer"};

    private void symbols(String elf, long tick) throws Exception {
        System.out.println("Symbols of " + Path.of(elf).getFileName());
        if (step("Stop", () -> xq.Stop()) == null
                || step("LoadProgramFile", () -> {
                       xq.LoadProgramFile(elf);
                       return "ok";
                   }) == null) {
            return;
        }
        Object made = step("CreateBreakpoint", () -> xq.CreateBreakpoint(SOFTWARE, tick));
        if (made == null) {
            return;
        }
        if (step("Run", () -> xq.Run()) != null) {
            if (halts()) {
                long at = ((Number) xq.ReadRegister("pc")).longValue();
                Object name = step("LookUpSymbol(pc)", () -> xq.LookUpSymbol(at));
                if (name != null) {
                    expect("halted in", name.equals("demo_tick"), String.valueOf(name));
                }
            } else {
                expect("stop at demo_tick", false, "still running");
                xq.Stop();
            }
        }
        step("ClearBreakpoint", () -> {
            xq.ClearBreakpoint(String.valueOf(made));
            return "ok";
        });
        for (String expected : NAMED_SYMBOLS) {
            long address = BoardProcesses.symbol(elf, expected);
            Object name = step(String.format("LookUpSymbol(0x%08x)", address),
                               () -> xq.LookUpSymbol(address));
            if (name != null) {
                expect("nm's name", name.equals(expected), name + " (nm: " + expected + ")");
            }
        }
        long inside = tick + 4;
        try {
            String text = xq.LookUpSymbol(inside);
            expect("inside demo_tick", false, String.format("0x%08x named %s", inside, text));
        } catch (XQscript.InvalidArgError e) {
            String text = e.getMessage().split(" in parameter ")[0];
            expect("inside demo_tick", text.startsWith("No symbol at address "), text);
        }
    }

    private void programFile(String elf, long tick, long counter) throws Exception {
        System.out.println("Program file of the target");
        if (step("LoadProgramFileEx", () -> {
                xq.LoadProgramFileEx(elf, true, SYMBOLS_ONLY);
                return Path.of(elf).getFileName();
            }) == null) {
            return;
        }
        ProgramFile program = (ProgramFile) step("GetProgramFile", () -> xq.GetProgramFile());
        if (program == null) {
            return;
        }
        SectionList sections = (SectionList) step("sections", () -> program.sections());
        if (sections != null) {
            for (int i = 0; i < sections.length(); ++i) {
                System.out.println("    " + sections.item(i));
            }
            List<String> got = new ArrayList<>();
            for (int i = 0; i < sections.length(); ++i) {
                Section section = sections.item(i);
                got.add(section.name() + " " + section.virtual_address().toString(16) + " "
                        + Long.toHexString(section.size()));
            }
            List<String> rows = new ArrayList<>();
            for (String[] row : ViewOracles.readelfSections(elf)) {
                rows.add(row[0] + " " + new BigInteger(row[2], 16).toString(16) + " "
                         + Long.toHexString(Long.parseLong(row[4], 16)));
            }
            // A 32-bit program's own addresses, though the core widens them to 64 bits.
            expect("sections as readelf -S", got.equals(rows),
                   "names, addresses and sizes of " + rows.size() + " sections");
        }
        BigInteger pc = BigInteger.valueOf(tick);
        Source source = (Source) step("source_at_address", () -> program.source_at_address(pc));
        if (source != null) {
            expect("line of the pc", Path.of(source.filename()).getFileName().toString()
                       .equals(DEMO_SOURCE) && source.start_address().compareTo(pc) <= 0
                       && pc.compareTo(source.end_address()) < 0,
                   source.filename() + ":" + source.line());
        }
        Scope scope = (Scope) step("scope_at_address", () -> program.scope_at_address(pc));
        if (scope != null) {
            expect("function scope", scope.symbol().name().equals("demo_tick"),
                   scope.symbol().name());
            List<String> declarations = new ArrayList<>();
            if (step("its symbols", () -> {
                    SymbolList symbols = scope.symbols();
                    for (int i = 0; i < symbols.length(); ++i) {
                        declarations.add(symbols.item(i).c_declaration());
                    }
                    return String.join("; ", declarations);
                }) != null) {
                expect("demo_tick's parameter",
                       declarations.stream().anyMatch(d -> d.endsWith(" round")), "round");
            }
        }
        SymbolScopeList found = (SymbolScopeList) step(
            "lookup_name_in_all_scopes", () -> program.lookup_name_in_all_scopes("demo_counter"));
        if (found != null) {
            // The debug information's symbol in the scope it was found in, then the ELF symbol,
            // which has none.
            boolean same = found.length() > 0;
            for (int i = 0; i < found.length(); ++i) {
                SymbolScope pair = found.item(i);
                String where;
                try {
                    where = pair.scope().toString();
                } catch (XQscript.ProgramFileError e) {
                    where = "no scope (" + e.getMessage() + ")";
                }
                System.out.println("    " + pair.symbol() + " in " + where);
                same &= pair.symbol().value().equals(BigInteger.valueOf(counter));
            }
            expect("demo_counter by name", same, hex(counter));
            step("its declaration", () -> found.item(0).symbol().c_declaration());
        }
    }

    private void walk(String identifier) throws Exception {
        String elf = BoardProcesses.programElf("demo");
        long tick = BoardProcesses.symbol(elf, "demo_tick");
        long counter = BoardProcesses.symbol(elf, "demo_counter");
        long buffer = BoardProcesses.symbol(elf, "demo_buffer");
        BoardProcesses.whileServed(IDCODES, elf, identifier, served -> {
            System.out.println("Target");
            step("EnableAllMemory", () -> {
                xq.EnableAllMemory(identifier);
                return identifier;
            });
            if (step("AddTarget", () -> xq.AddTarget(identifier)) == null) {
                return;
            }
            XQtiny tiny = new XQtiny(identifier);
            try {
                describeCore();
                halt(tick);
                registers(tiny);
                memory(tiny, counter, buffer);
                breakpoints(tick, counter);
                steps();
                runOn(counter);
                samples(counter);
                reset();
                textLoads(elf, BoardProcesses.symbol(elf, "_start"), counter);
                symbols(elf, tick);
                symbolChoices(elf);
                programFile(ViewOracles.debugDemo(), tick, counter);
            } finally {
                tiny.delete();
                xq.Disconnect();
            }
        });
        System.out.println(failed.size() + " step(s) failed" + (failed.isEmpty() ? "" : ": "
                + String.join(", ", failed)));
    }

    public static void main(String[] args) throws Exception {
        XQMainJobTest job = new XQMainJobTest();
        job.walk("XQ-ext main-job-java-" + ProcessHandle.current().pid());
        job.checks.finish();
    }
}
