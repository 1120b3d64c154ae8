import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

// The breakpoints of a team that is not shared, from Java with the deliverable library, over
// XQ-sim serving the simulated board with two cores that see one memory as one SoC (one target):
// the team links the two cores' threads, so a breakpoint the member makes on demo_tick (its
// address from nm) is listed by both and the probe, read by a second client, holds the SDBBP
// there. Deleting the team unlinks them: the member keeps the breakpoint, the leader no longer
// lists it, and a breakpoint the leader makes on the next instruction is the leader's alone.
// Clearing both puts back the program's instructions (the words mips-linux-gnu-objcopy writes
// out of the ELF).
public class XQLinkedTeamBoardTest {
    // SDBBP: the fixed bits of the instruction word and their value.
    private static final long SDBBP_MASK = 0xFC00003FL;
    private static final long SDBBP = 0x7000003FL;
    private static final long[] IDCODES = {0x8A5C124FL, 0x9A5C124FL};
    private static final String TAP_ITEMS = ",cps=2,memory=system";
    private static final int SOFTWARE = 0;

    private static long word(Object value) {
        if (value instanceof Integer) {
            return Integer.toUnsignedLong((Integer) value);
        }
        return ((Number) value).longValue();
    }

    // The program's instruction words from the address on, as the ELF's .text holds them
    // (mips-linux-gnu-objcopy's copy of the section, at readelf's address of it).
    private static long[] programWords(String elf, long address, int count) throws Exception {
        Path scratch = Files.createTempDirectory("xq_team_text");
        try {
            Path text = scratch.resolve("text.bin");
            if (ProgramEnvironment.program("mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text",
                        elf, text.toString()).inheritIO().start().waitFor() != 0) {
                throw new IOException("objcopy failed for " + elf);
            }
            long start = -1;
            for (String line : ProgramEnvironment.outputLines("mips-linux-gnu-readelf", "-SW",
                         elf)) {
                String[] fields = line.replace("[ ", "[").split("\\s+");
                if (fields.length > 3 && fields[1].equals(".text")) {
                    start = Long.parseLong(fields[3], 16);
                }
            }
            if (start < 0) {
                throw new IOException("readelf names no .text in " + elf);
            }
            ByteBuffer bytes = ByteBuffer.wrap(Files.readAllBytes(text));
            long[] words = new long[count];
            for (int k = 0; k < count; ++k) {
                words[k] = Integer.toUnsignedLong(bytes.getInt((int) (address - start) + 4 * k));
            }
            return words;
        } finally {
            BoardProcesses.removeScratch(scratch);
        }
    }

    // The addresses of the breakpoints each target lists.
    private static String listed(XQ xq, String[] targets) {
        List<List<String>> addresses = new ArrayList<>();
        for (String target : targets) {
            xq.SelectTarget(target);
            Object[] rows = (Object[]) xq.GetBreakpointsRaw();
            List<Object> header = List.of((Object[]) rows[0]);
            int column = header.indexOf("address");
            List<String> found = new ArrayList<>();
            for (int r = 1; r < rows.length; ++r) {
                found.add(Long.toHexString(word(((Object[]) rows[r])[column])));
            }
            addresses.add(found);
        }
        return addresses.toString();
    }

    private static String list(long... addresses) {
        List<String> found = new ArrayList<>();
        for (long address : addresses) {
            found.add(Long.toHexString(address));
        }
        return found.toString();
    }

    private static Set<String> teams(XQ xq) {
        Set<String> names = new HashSet<>();
        for (Object team : (Object[]) xq.ListTeams()) {
            names.add(String.valueOf(((Object[]) team)[0]));
        }
        return names;
    }

    // The board's targets, all stopped, on one SoC.
    private static String[] stoppedTargets(JavaChecks checks, XQ xq, String identifier) {
        xq.EnableAllMemory(identifier);
        Object[] added = (Object[]) xq.AddTarget(identifier);
        String[] targets = new String[added.length];
        Set<String> socs = new HashSet<>();
        for (int k = 0; k < added.length; ++k) {
            targets[k] = added[k].toString();
            String[] words = targets[k].split(" ");
            socs.add(words[words.length - 1].substring(0, 2));
            xq.SelectTarget(targets[k]);
            xq.Stop();
            checks.equal(false, xq.IsRunning(), targets[k] + " stopped");
        }
        checks.equal(2, targets.length, "two targets");
        checks.equal(1, socs.size(), "on one SoC");
        return targets;
    }

    // A software breakpoint the target makes at the address: the targets then list the
    // breakpoints given, and the probe holds the SDBBP there.
    private static String plant(JavaChecks checks, XQ xq, XQtiny probe, String[] targets,
                                String target, long address, String listing, String what) {
        xq.SelectTarget(target);
        String made = xq.CreateBreakpoint(SOFTWARE, address);
        checks.equal(listing, listed(xq, targets), what + ": the listings");
        checks.equal(SDBBP, word(probe.ReadMemory(address, 4)) & SDBBP_MASK,
                what + ": the SDBBP the probe reads");
        return made;
    }

    private static void linked(JavaChecks checks, XQ xq, String identifier) throws Exception {
        String elf = BoardProcesses.programElf("demo");
        long tick = BoardProcesses.symbol(elf, "demo_tick");
        long second = tick + 4;
        long[] words = programWords(elf, tick, 2);
        String[] targets = stoppedTargets(checks, xq, identifier);
        if (targets.length != 2) {
            return;
        }
        String leader = targets[0];
        String member = targets[1];
        XQtiny probe = new XQtiny(identifier);
        try {
            checks.equal("[[], []]", listed(xq, targets), "no breakpoints at first");
            String team = xq.CreateTeam(targets);
            checks.check(teams(xq).contains(team), "ListTeams names " + team);
            String made = plant(checks, xq, probe, targets, member, tick,
                    "[" + list(tick) + ", " + list(tick) + "]", "the member's on demo_tick");

            xq.DeleteTeam(team);
            checks.check(!teams(xq).contains(team), "ListTeams no longer names " + team);
            checks.equal("[[], " + list(tick) + "]", listed(xq, targets),
                    "the member keeps its breakpoint");
            String own = plant(checks, xq, probe, targets, leader, second,
                    "[" + list(second) + ", " + list(tick) + "]", "the leader's own on the next");

            xq.ClearBreakpoint(own);
            checks.equal(words[1], word(probe.ReadMemory(second, 4)),
                    "the next instruction back");
            xq.SelectTarget(member);
            xq.ClearBreakpoint(made);
            checks.equal("[[], []]", listed(xq, targets), "no breakpoints at the end");
            checks.equal(words[0], word(probe.ReadMemory(tick, 4)), "demo_tick's word back");
        } finally {
            for (String target : targets) {
                xq.SelectTarget(target);
                xq.ClearAllBreakpoints();
            }
            for (int k = 0; k < words.length; ++k) {
                probe.WriteMemory(tick + 4 * k, words[k]);
            }
            probe.delete();
            xq.Disconnect();
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        String identifier = "XQ-ext linked-team-java-" + ProcessHandle.current().pid();
        List<String> taps = new ArrayList<>();
        for (String tap : BoardProcesses.mips32Taps(IDCODES, BoardProcesses.programElf("demo"))) {
            taps.add(tap + TAP_ITEMS);
        }
        BoardProcesses.whileServed(taps, identifier, served -> linked(checks, xq, identifier));
        xq.delete();
        checks.finish();
    }
}
