import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

// Call stacks of a Jov thread from Java over XQ-sim serving the chain model's Quv system, with
// the deliverable library. The chain server's description fills the core's hardware return
// stack (its eight slots, its depth and top), and its state line confirms what the core holds.
// FrameCount and FrameAllDetails give the stack's entries from the most recent down: frame n + 1
// takes slot top - n - 1 (wrapped into 0 to 7) while n is below the depth, its call address and
// pc the slot's return address less one; its arguments are the saved argument pointer and, on
// cores after version 309, the saved status word. Frame 0 is the live pc and has no arguments.
public class XQJovReturnStackTest {
    private static final long PC = 5;
    // Generation 2 is a Jov 230, which saves no status word; generation 3 a Jov 310, which does.
    private static final Map<Integer, List<String>> GENERATIONS =
            Map.of(2, List.of("ArgPtr"), 3, List.of("ArgPtr", "Status"));
    // depth, top, then the slots of frames 1, 2, ...
    private static final int[][] CASES = {
        {0, 0}, {0, 5}, {1, 1, 0}, {3, 1, 0, 7, 6}, {2, 0, 7, 6}, {5, 7, 6, 5, 4, 3, 2},
        {8, 3, 2, 1, 0, 7, 6, 5, 4, 3}, {9, 0, 7, 6, 5, 4, 3, 2, 1, 0},
    };

    private static long returnAddress(int k) {
        return 0x100 + 0x10 * k;
    }

    private static long argument(int k) {
        return 0x1230 + k;
    }

    private static long status(int k) {
        return 0xABCD0000L + k;
    }

    static BoardProcesses.ChainServer quvChain(int generation, int depth, int top)
            throws IOException {
        StringBuilder tap = new StringBuilder(String.format(
                "quv,generation=%d,pnp=3,corestatus=3,pc=%d", generation, PC));
        for (int k = 0; k < 8; ++k) {
            tap.append(String.format(",stack=%d:0x%x:0x%x:0x%x", k, returnAddress(k), argument(k),
                    status(k)));
        }
        tap.append(String.format(",stackuse=%d:%d", depth, top));
        return new BoardProcesses.ChainServer(tap.toString());
    }

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    // The chain model holds the return stack as the description gave it.
    private static void checkModel(JavaChecks checks, BoardProcesses.ChainServer chain, int depth,
                                   int top, String name) throws Exception {
        Map<String, Long> state = chain.ask("quv", "quv ", "code", "its state");
        checks.equal((long) (depth << 16 | top), state.get("stackuse"), name + " stackuse");
        List<String> held = new ArrayList<>();
        List<String> given = new ArrayList<>();
        for (int k = 0; k < 8; ++k) {
            held.add(String.format("%x:%x:%x", state.get("stackra" + k), state.get("stackarg" + k),
                    state.get("stackst" + k)));
            given.add(String.format("%x:%x:%x", returnAddress(k), argument(k), status(k)));
        }
        checks.equal(given.toString(), held.toString(), name + " slots");
    }

    private static void checkFrames(JavaChecks checks, XQ xq, int[] slots, List<String> names,
                                    String name) {
        int count = xq.FrameCount();
        checks.equal(slots.length + 1, count, name + " FrameCount");
        List<String> expected = new ArrayList<>();
        expected.add(String.format("0x%x 0x%x", PC, PC));
        for (int k : slots) {
            expected.add(String.format("0x%x 0x%x", returnAddress(k) - 1, returnAddress(k) - 1));
        }
        List<String> seen = new ArrayList<>();
        for (Object entry : (Object[]) xq.FrameAllDetails()) {
            Object[] frame = (Object[]) entry;
            seen.add(String.format("0x%x 0x%x", number(frame[0]), number(frame[6])));
        }
        checks.equal(expected.toString(), seen.toString(), name + " call addresses and pcs");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Unable to set frame " + count + " in parameter 'Level'",
                () -> xq.FrameDetails(count), name + " the frame beyond the stack");
        Object[] innermost = (Object[]) ((Object[]) xq.FrameArguments(0, 0, 0))[0];
        checks.equal(0, innermost.length, name + " frame 0's arguments");
        for (int level = 1; level < count; ++level) {
            List<String> seenNames = new ArrayList<>();
            for (Object argument : (Object[]) ((Object[]) xq.FrameArguments(level, 0, 0))[0]) {
                seenNames.add(String.valueOf(((Object[]) argument)[1]));
            }
            checks.equal(names.toString(), seenNames.toString(),
                    name + " frame " + level + "'s arguments");
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        int serial = 0;
        for (int generation : new int[] {2, 3}) {
            for (int[] c : CASES) {
                int depth = c[0];
                int top = c[1];
                int[] slots = Arrays.copyOfRange(c, 2, c.length);
                String name = String.format("generation %d depth %d top %d:", generation, depth,
                        top);
                String identifier = "XQ-ext jov-stack-java-" + ProcessHandle.current().pid()
                        + "-" + ++serial;
                Path scratch = Files.createTempDirectory("xq_jov_stack_served");
                try (BoardProcesses.ChainServer chain = quvChain(generation, depth, top);
                     BoardProcesses.Child server =
                             BoardProcesses.startServer(identifier, chain.port, scratch)) {
                    checkModel(checks, chain, depth, top, name);
                    server.waitFor("Listening on port (\\d+)");
                    BoardProcesses.awaitIdentifier(identifier, server);
                    Object[] targets = (Object[]) xq.AddTarget(identifier);
                    checks.equal(1, targets.length, name + " targets");
                    if (xq.IsRunning()) {
                        xq.Stop();
                    }
                    checkFrames(checks, xq, slots, GENERATIONS.get(generation), name);
                } finally {
                    xq.Disconnect();
                    BoardProcesses.removeScratch(scratch);
                }
            }
        }
        xq.delete();
        checks.finish();
    }
}
