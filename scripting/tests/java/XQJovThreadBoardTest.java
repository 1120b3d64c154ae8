import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

// A Jov thread from Java over XQ-sim serving the chain model's Quv system, with the deliverable
// library, in each of the system's generations: the scan makes a Jov thread named after the
// core's version, and register contexts read and write the Jov's registers as the chain model
// reports them. A hardware breakpoint on the line that the Jov split-line program spreads over
// three pieces takes a comparator at each of llvm-dwarfdump's rows of the line where the core
// has enough, and is refused with the comparators' own text where it has not.
public class XQJovThreadBoardTest {
    private static final int[] VERSIONS = {220, 230, 310, 320, 330, 420, 450, 510, 520};
    private static final int START_PC = 4;
    // The chain model keeps a bank register's value above four low bits of its raw data word.
    private static final int RAW_SHIFT = 4;
    // CreateBreakpoint's kind of a hardware breakpoint; LoadProgramFileEx's option that reads
    // the program file's symbols.
    private static final int HARDWARE = 6;
    private static final int SYMBOLS = 0x2;
    // The line of the Jov split-line program that lies in three pieces.
    private static final String SPLIT_LINE = "jov_split.c:5";
    // A comparator word's enable bit.
    private static final long ENABLED = 0x80000000L;
    private static final String ALL_IN_USE = "Unable to create breakpoint at %s : Failed to set "
            + "breakpoint at '%s'. All UBC hardware breakpoint resources are in use.";

    // The chain server with one Quv tap.
    static BoardProcesses.ChainServer quvChain(int generation) throws IOException {
        return new BoardProcesses.ChainServer(String.format(
                "quv,generation=%d,pnp=3,corestatus=3,pc=%d,code=4:0xa1:3:1", generation,
                START_PC));
    }

    // The Quv system's state words by name (pc, a0 .. a15, ...), as the model holds them.
    static Map<String, Long> state(BoardProcesses.ChainServer chain)
            throws IOException, InterruptedException {
        return chain.ask("quv", "quv ", "code", "its state");
    }

    private static long number(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    private static void exercise(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain, String identifier,
                                 int generation) throws Exception {
        String name = "JOV" + VERSIONS[generation - 1];
        Object[] targets = (Object[]) xq.AddTarget(identifier);
        checks.equal(1, targets.length, name + " targets");
        xq.SelectTarget(targets[0].toString());
        Object[] info = (Object[]) xq.GetTargetInfo();
        checks.equal(name, info[3].toString(), name + " variant");
        checks.equal("jov", xq.GetABI(), name + " ABI");
        checks.equal((long) START_PC, number(xq.ReadRegister("pc")), name + " PC");
        checks.equal((long) START_PC, state(chain).get("pc"), name + " model PC");
        checks.equal(true, xq.WriteRegister("DP5", 0x2345L), name + " DP5 written");
        checks.equal(0x2345L, state(chain).get("a5") >> RAW_SHIFT, name + " model DP5");
        checks.equal(0x2345L, number(xq.ReadRegister("DP5")), name + " DP5 read back");
        // The later cores all name core type 6 and give their version in the revision word.
        long coreType = Math.min(generation, 6);
        checks.equal(0x0F010000L | coreType, number(xq.ReadRegister("CORE_ID")),
                name + " static configuration");
        checkPlacement(checks, xq, name, VERSIONS[generation - 1]);
        if (generation <= 3) {
            checkSplitLine(checks, xq, chain, name, VERSIONS[generation - 1]);
        }
        xq.Disconnect();
    }

    // The statement rows of line 5 of jov_split.c, as llvm-dwarfdump-14 lists them.
    private static List<Long> splitPieces(Path program) throws Exception {
        Process dump = new ProcessBuilder("llvm-dwarfdump-14", "--debug-line", program.toString())
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        List<Long> pieces = new ArrayList<>();
        try (BufferedReader rows = dump.inputReader(StandardCharsets.UTF_8)) {
            for (String row = rows.readLine(); row != null; row = rows.readLine()) {
                String[] fields = row.trim().split("\\s+");
                if (fields.length > 2 && fields[0].startsWith("0x") && fields[1].equals("5")
                        && row.contains("is_stmt") && !row.contains("end_sequence")) {
                    pieces.add(Long.decode(fields[0]));
                }
            }
        }
        dump.waitFor();
        return pieces;
    }

    private static void checkSplitLine(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain, String name,
                                       int version) throws Exception {
        Path program = Path.of(System.getProperty("xq.breakpoint.fixtures")).resolve(
                "jov_split.elf");
        if (!Files.exists(program)) {
            return;
        }
        List<Long> pieces = splitPieces(program);
        checks.equal(3, pieces.size(), name + " pieces");
        xq.LoadProgramFileEx(program.toString(), true, SYMBOLS);
        int comparators = version < 230 ? 1 : version < 310 ? 2 : 4;
        if (comparators < pieces.size()) {
            checks.throwsExactly(XQscript.BreakpointError.class,
                    String.format(ALL_IN_USE, String.format("0x%08X", pieces.get(0)),
                            String.format("0x%08X", pieces.get(comparators))),
                    () -> xq.CreateBreakpoint(HARDWARE, SPLIT_LINE), name + " refused");
        } else {
            String made = xq.CreateBreakpoint(HARDWARE, SPLIT_LINE);
            checks.equal("", xq.GetLastBreakpointError(made), name + " split line");
            Map<String, Long> state = state(chain);
            List<Long> taken = new ArrayList<>();
            for (int n = 0; n < comparators; ++n) {
                long word = state.get("bp" + n);
                if ((word & ENABLED) != 0) {
                    taken.add(word & ~ENABLED);
                }
            }
            taken.sort(null);
            checks.equal(pieces.toString(), taken.toString(), name + " comparators");
            xq.ClearBreakpoint(made);
        }
        Map<String, Long> state = state(chain);
        for (int n = 0; n < comparators; ++n) {
            checks.equal(0L, state.get("bp" + n) & ENABLED, name + " comparator " + n + " free");
        }
    }

    // Region A memory at 0x150000 lies in region B from version 320 on; the first window maps
    // code memory, onto the code bus from version 320 on (12-byte words in 16-byte slots), in
    // place with its words swapped before.
    private static void checkPlacement(JavaChecks checks, XQ xq, String name, int version) {
        final int regionA = 8;
        final int regionB = 9;
        checks.equal(version >= 320 ? regionB : regionA, xq.ResolveMemorySpace(regionA, 0x150000L),
                name + " region of 0x150000");
        checks.equal(regionB, xq.ResolveMemorySpace(regionB, 0x10L), name + " region B as given");
        Object[] windows = (Object[]) xq.GetAddressWindows();
        checks.equal(version >= 320 ? (version >= 520 ? 9 : 7) : 1, windows.length,
                name + " windows");
        Object[] code = (Object[]) windows[0];
        checks.equal(0L, number(code[0]), name + " code window");
        checks.equal(version >= 320 ? 0x80000000L : 0L, number(code[3]), name + " code bus base");
        checks.equal(version >= 320 ? 16L : 12L, number(code[5]), name + " code slot");
        checks.equal(version < 320, code[10], name + " code word swap");
        if (version >= 320) {
            checkConfigurationEvents(checks, xq, name, regionA, regionB);
        }
    }

    // The kinds of the thread events queued since the last status report.
    private static String eventKinds(XQ xq) {
        List<Long> kinds = new ArrayList<>();
        for (Object event : (Object[]) ((Object[]) xq.GetThreadStatus())[10]) {
            kinds.add(((Number) ((Object[]) event)[0]).longValue());
        }
        return kinds.toString();
    }

    // Narrow data, written to the ZIZ block's word 3 through JTAG memory, moves region B down to
    // 0x18000: the thread replaces its windows (event 31), rebuilds its register list (event 6)
    // and resolves region A addresses anew; the word written again changes nothing.
    private static void checkConfigurationEvents(JavaChecks checks, XQ xq, String name,
                                                 int regionA, int regionB) {
        final long narrowWord = 0x0484E820L + 12;
        final int jtag = 16;
        eventKinds(xq);
        long[][] steps = {{1, regionB}, {0, regionA}};
        for (long[] step : steps) {
            xq.WriteMemory(narrowWord, 1, 4, step[0], jtag);
            checks.equal("[31, 6]", eventKinds(xq), name + " events of narrow word " + step[0]);
            checks.equal((int) step[1], xq.ResolveMemorySpace(regionA, 0x20000L),
                    name + " region of 0x20000 with narrow word " + step[0]);
        }
        xq.WriteMemory(narrowWord, 1, 4, 0L, jtag);
        checks.equal("[]", eventKinds(xq), name + " events of an unchanged word");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        for (int generation = 1; generation <= VERSIONS.length; ++generation) {
            String identifier =
                    "XQ-ext jov-java-" + ProcessHandle.current().pid() + "-" + generation;
            Path scratch = Files.createTempDirectory("xq_jov_served");
            try (BoardProcesses.ChainServer chain = quvChain(generation);
                 BoardProcesses.Child server =
                         BoardProcesses.startServer(identifier, chain.port, scratch)) {
                server.waitFor("Listening on port (\\d+)");
                BoardProcesses.awaitIdentifier(identifier, server);
                exercise(checks, xq, chain, identifier, generation);
            } finally {
                xq.Disconnect();
                BoardProcesses.removeScratch(scratch);
            }
        }
        xq.delete();
        checks.finish();
    }
}
