import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// Run control of the deliverable's MIPS threads from Java, over XQ-sim serving the simulated
// board with a big-endian MIPS32 core and with a release-6 MIPS64 core, each running its demo:
// a software breakpoint on demo_tick is hit once a round with a0 the round (as XQtiny, a second
// client of the probe, reads a0 too), the ISA's SDBBP is in memory while it is planted and the
// original word once it is cleared; single steps from demo_tick end where objdump's listing of
// the program says one instruction (a branch with its delay slot, or a compact branch) can end;
// and a halting reset stops the core at the reset vector.
public class XQMipsRunControlTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final int SOFTWARE = 0;
    private static final int HITS = 3;
    private static final int STEPS = 24;
    private static final long RESET_VECTOR = 0xBFC00000L;
    private static final Pattern LISTING_LINE =
            Pattern.compile("^\\s*([0-9a-f]+):\\s+[0-9a-f]{8}\\s+(\\S+)\\s*(.*)$");
    private static final Pattern TARGET = Pattern.compile("([0-9a-f]+) <");

    // One core kind of the board: its TAP kind, its program, the objdump that lists it, its
    // SDBBP (fixed bits and their value) and whether its thread's addresses are 64-bit.
    private static final class Core {
        final String tap;
        final String elf;
        final String objdump;
        final long sdbbpMask;
        final long sdbbpValue;
        final boolean wide;

        Core(String tap, String elf, String objdump, long sdbbpMask, long sdbbpValue,
             boolean wide) {
            this.tap = tap;
            this.elf = elf;
            this.objdump = objdump;
            this.sdbbpMask = sdbbpMask;
            this.sdbbpValue = sdbbpValue;
            this.wide = wide;
        }

        // A kseg0/kseg1 address as the script gives it to this core's thread: sign-extended
        // (an unsigned 64-bit number) on the 64-bit core.
        Object address(long address) {
            if (!wide) {
                return address;
            }
            return new BigInteger(Long.toUnsignedString(BoardProcesses.coreAddress(address)));
        }
    }

    private final JavaChecks checks = new JavaChecks();

    private static long word(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    private static long pc(XQ xq) {
        return word(xq.ReadRegister("pc"));
    }

    private static long tinyRegister(XQtiny tiny, long number) {
        return word(((Object[]) tiny.ReadRegisters(new long[] {number}))[0]);
    }

    private static boolean isCompact(String mnemonic) {
        return (mnemonic.startsWith("b") || mnemonic.startsWith("j")) && mnemonic.endsWith("c");
    }

    // The program's instructions as objdump -d lists them: address to mnemonic and operands.
    private static Map<Long, String[]> listing(Core core) throws IOException, InterruptedException {
        Process objdump = ProgramEnvironment.program(core.objdump, "-d", core.elf)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        Map<Long, String[]> found = new HashMap<>();
        try (BufferedReader text = new BufferedReader(
                     new InputStreamReader(objdump.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = text.readLine(); line != null; line = text.readLine()) {
                Matcher match = LISTING_LINE.matcher(line);
                if (match.matches()) {
                    found.put(Long.parseUnsignedLong(match.group(1), 16) & 0xFFFFFFFFL,
                              new String[] {match.group(2), match.group(3)});
                }
            }
        }
        if (objdump.waitFor() != 0 || found.isEmpty()) {
            throw new IOException("no listing of " + core.elf);
        }
        return found;
    }

    // Where one step from pc may end: a branch or jump ends at its target (anywhere for one
    // through a register) or past its delay slot, a compact one past itself; else the next
    // instruction.
    private static Set<Long> nextPlaces(Map<Long, String[]> instructions, long pc) {
        Set<Long> places = new HashSet<>();
        String[] instruction = instructions.get(pc);
        if (instruction == null) {
            return places;
        }
        String mnemonic = instruction[0];
        boolean branch = (mnemonic.startsWith("b") || mnemonic.startsWith("j"))
                && !mnemonic.equals("break");
        if (!branch) {
            places.add(pc + 4);
            return places;
        }
        if (mnemonic.startsWith("jr") || mnemonic.startsWith("jalr") || mnemonic.equals("jic")) {
            places.addAll(instructions.keySet());
            return places;
        }
        places.add(isCompact(mnemonic) ? pc + 4 : pc + 8);
        Matcher target = TARGET.matcher(instruction[1]);
        if (target.find()) {
            places.add(Long.parseUnsignedLong(target.group(1), 16) & 0xFFFFFFFFL);
        }
        return places;
    }

    private void breakpoint(XQ xq, XQtiny tiny, Core core, long tick, String name) {
        Object at = core.address(tick);
        long original = word(tiny.ReadMemory(at, 4));
        String made = xq.CreateBreakpoint(SOFTWARE, at);
        long planted = word(tiny.ReadMemory(at, 4));
        checks.equal(core.sdbbpValue, planted & core.sdbbpMask,
                     name + ": SDBBP planted (" + Long.toHexString(planted) + ")");
        long code = (planted >> 6) & 0xFFFFFL;
        checks.check(code != 0 && code != 1, name + ": a code of its own, " + code);
        Long previous = null;
        for (int hit = 1; hit <= HITS; ++hit) {
            String round = name + ": hit " + hit;
            checks.equal(true, xq.Run(), round + " runs");
            if (!BoardProcesses.halts(xq)) {
                checks.check(false, round + " halts");
                xq.Stop();
                break;
            }
            Object[] status = (Object[]) xq.GetThreadStatus();
            checks.equal(tick, word(status[6]), round + ": stop address");
            checks.equal("RUN-INTERRUPTED [SOFT-BREAK]", status[4], round + ": stop text");
            checks.equal(tick, pc(xq), round + ": pc");
            checks.equal(made, String.valueOf(((Object[]) xq.GetTriggeredBreakpointID())[0]),
                         round + ": the breakpoint hit");
            long a0 = word(xq.ReadRegister("a0"));
            checks.equal(a0, tinyRegister(tiny, 4), round + ": a0 as XQtiny reads it");
            if (previous != null) {
                checks.equal(previous + 1, a0, round + ": a0 the next round");
            }
            previous = a0;
        }
        xq.ClearBreakpoint(made);
        checks.equal(original, word(tiny.ReadMemory(at, 4)), name + ": original word back");
    }

    private void steps(XQ xq, XQtiny tiny, Core core, long tick, String name)
            throws IOException, InterruptedException {
        Map<Long, String[]> instructions = listing(core);
        // Halted somewhere in the demo's loop, as a user who stops the core finds it.
        checks.equal(true, xq.Run(), name + ": runs");
        checks.equal(true, xq.Stop(), name + ": stopped again");
        xq.RunToAddress(core.address(tick));
        checks.check(BoardProcesses.halts(xq), name + ": run to demo_tick halts");
        long before = pc(xq);
        checks.equal(tick, before, name + ": at demo_tick");
        int branches = 0;
        for (int n = 0; n < STEPS; ++n) {
            String step = name + ": step " + n + " from " + Long.toHexString(before);
            checks.equal(true, xq.Step(), step);
            checks.check(BoardProcesses.halts(xq), step + " halts");
            long after = pc(xq);
            checks.equal(after, tinyRegister(tiny, 66) & 0xFFFFFFFEL, step + ": XQtiny's pc");
            checks.check(nextPlaces(instructions, before).contains(after),
                         step + " ends at " + Long.toHexString(after));
            String[] instruction = instructions.get(before);
            if (instruction != null && !instruction[0].equals("break")
                    && (instruction[0].startsWith("b") || instruction[0].startsWith("j"))) {
                ++branches;
            }
            before = after;
        }
        checks.check(branches > 0, name + ": the steps passed a branch");
    }

    private void reset(XQ xq, XQtiny tiny, String name) {
        xq.SetHaltAfterReset(true);
        try {
            xq.HardReset();
            checks.equal(false, xq.IsRunning(), name + ": halted after the reset");
            checks.equal(RESET_VECTOR, pc(xq), name + ": at the reset vector");
            checks.equal(RESET_VECTOR, tinyRegister(tiny, 66), name + ": XQtiny's pc");
        } finally {
            xq.SetHaltAfterReset(false);
        }
        checks.equal(true, xq.Run(), name + ": runs after the reset");
    }

    private void onCore(Core core, String name) throws Exception {
        long tick = BoardProcesses.symbol(core.elf, "demo_tick");
        String identifier = "XQ-ext mips-run-control-java-" + ProcessHandle.current().pid()
                + "-" + name;
        List<String> taps = List.of(String.format("%s,endian=big,idcode=0x%08x,elf=%s", core.tap,
                                                  IDCODES[0], core.elf));
        BoardProcesses.whileServed(taps, identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            // XQ-sim is a hardware probe: its default memory map is the boot page alone, and a
            // breakpoint in the program's RAM needs the whole space open.
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            XQtiny tiny = new XQtiny(identifier);
            try {
                checks.equal(true, xq.Stop(), name + ": stopped");
                breakpoint(xq, tiny, core, tick, name);
                steps(xq, tiny, core, tick, name);
                reset(xq, tiny, name);
            } finally {
                tiny.delete();
                xq.Disconnect();
            }
        });
    }

    public static void main(String[] args) throws Exception {
        XQMipsRunControlTest test = new XQMipsRunControlTest();
        String programs64 = Path.of(System.getProperty("xq.board.programs"))
                .resolveSibling("board_programs64").resolve("mips64_demo_be.elf").toString();
        test.onCore(new Core("mips32", BoardProcesses.programElf("demo"),
                             "mips-linux-gnu-objdump", 0xFC00003FL, 0x7000003FL, false),
                    "mips32");
        test.onCore(new Core("mips64", programs64, "mipsisa64r6-linux-gnuabi64-objdump",
                             0xFC00003FL, 0x0000000EL, true),
                    "mips64r6");
        test.checks.finish();
    }
}
