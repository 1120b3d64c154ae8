import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

// The simulated board's coherence manager as a thread, from Java with the deliverable library:
// XQ-sim serves a chain of the manager's TAP alone. The scan makes the manager a target that the
// target walk (GetFirstTarget, GetNextTarget) reaches and GetAllTargets leaves out. Its memory is
// read and written through the thread: the trace data region holds the words the board
// recorded, and the trace control block's register window reads and writes the block's
// registers, which the board reports back (its "tcb" line). It has no instructions and takes no
// breakpoint.
public class XQCoherenceManagerBoardTest {
    // The manager's trace control block: 1 KiB of trace memory (TCBCONFIG SZ 2), 40 words
    // recorded.
    private static final long TCB_CONFIG = 0x00040023L;
    private static final int RECORDED = 40;
    // The manager's memory types: the block's registers (four bytes per TAP instruction) and its
    // trace data (each 64-bit trace word as two words, the upper half first).
    private static final int TCB_REGISTERS = 31;
    private static final int TRACE_DATA = 32;
    private static final long TCB_CONTROL_A = 0x10 * 4;
    private static final long TCB_CONTROL_B = 0x11 * 4;
    private static final long TCB_DATA = 0x12 * 4;
    private static final long TCB_CONTROL_C = 0x13 * 4;
    // TCBCONTROLB: WE (bit 31) writes it; REG (bits 25:21) selects the register TCBDATA reaches
    // and WR (bit 20) lets TCBDATA write it.
    private static final long WRITE_ENABLE = 1L << 31;
    private static final long DATA_WRITES = 1L << 20;
    private static final long TCB_WRITE_POINTER = 6;
    private static final int LONG = 4;
    private static final int SOFTWARE = 0;

    // The board's kth recorded trace word (unsigned 64-bit arithmetic, as Java's long wraps).
    static long recordedWord(int k) {
        long z = (k + 1) * 0x9E3779B97F4A7C15L;
        z = (z ^ (z >>> 30)) * 0xBF58476D1CE4E5B9L;
        return z ^ (z >>> 31);
    }

    private static String manager(String identifier) {
        return identifier + " s0c0t0";
    }

    private static long word(Object value) {
        if (value instanceof Integer) {
            return Integer.toUnsignedLong((Integer) value);
        }
        return ((Number) value).longValue();
    }

    // The board's report of the manager's trace control block, as numbers by name.
    private static Map<String, Long> block(BoardProcesses.ChainServer board) throws Exception {
        return board.ask("tcb", "tcb ", null, "its trace control block");
    }

    private static void walk(JavaChecks checks, XQ xq, String identifier) {
        String manager = manager(identifier);
        checks.equal(0, ((Object[]) xq.GetAllTargets()).length, "the list leaves it out");
        checks.equal(manager, xq.GetFirstTarget(), "the walk's first target");
        checks.equal("", xq.GetNextTarget(manager), "the walk ends there");
        checks.equal(manager, xq.GetCurrentTarget(), "the current target");
        checks.check(xq.GetScanTargetLog(identifier).contains(
                "has processor type 0x00002002(MIPS CM)"), "the scan names the manager's type");
    }

    private static void traceData(JavaChecks checks, XQ xq) {
        List<String> expected = new ArrayList<>();
        // The region holds each 64-bit record as two 32-bit words, its upper half first.
        for (int k = 0; k < RECORDED; ++k) {
            expected.add(Long.toHexString(recordedWord(k) >>> 32));
            expected.add(Long.toHexString(recordedWord(k) & 0xFFFFFFFFL));
        }
        List<String> seen = new ArrayList<>();
        for (int w : (int[]) xq.ReadMemoryBlock(0L, 2 * RECORDED, LONG, TRACE_DATA)) {
            seen.add(Long.toHexString(Integer.toUnsignedLong(w)));
        }
        checks.equal(expected.toString(), seen.toString(), "the recorded words");
    }

    private static void registerWindow(JavaChecks checks, XQ xq, BoardProcesses.ChainServer board)
            throws Exception {
        checks.equal(TCB_CONFIG, block(board).get("config"), "the board's TCBCONFIG");
        // TCBDATA reaches TCBCONFIG after a reset.
        checks.equal(TCB_CONFIG, word(xq.ReadLong(TCB_DATA, TCB_REGISTERS)), "TCBDATA at reset");
        xq.WriteLong(TCB_CONTROL_A, 0x00ABCDEFL, TCB_REGISTERS);
        xq.WriteLong(TCB_CONTROL_C, 0x0000CAFEL, TCB_REGISTERS);
        Map<String, Long> after = block(board);
        checks.equal(0x00ABCDEFL, after.get("a"), "the board's TCBCONTROLA");
        checks.equal(0x0000CAFEL, after.get("c"), "the board's TCBCONTROLC");
        checks.equal(0x00ABCDEFL, word(xq.ReadLong(TCB_CONTROL_A, TCB_REGISTERS)),
                "TCBCONTROLA read back");
        // TCBCONTROLB selects the write pointer for TCBDATA, which then reads where the board's
        // recording stopped.
        xq.WriteLong(TCB_CONTROL_B, WRITE_ENABLE | TCB_WRITE_POINTER << 21 | DATA_WRITES,
                TCB_REGISTERS);
        after = block(board);
        checks.equal(TCB_WRITE_POINTER << 21 | DATA_WRITES, after.get("b"),
                "the board's TCBCONTROLB");
        checks.equal((long) RECORDED * 8, after.get("wrp"), "the board's write pointer");
        checks.equal((long) RECORDED * 8, word(xq.ReadLong(TCB_DATA, TCB_REGISTERS)),
                "TCBDATA at the write pointer");
    }

    private static void noBreakpoint(JavaChecks checks, XQ xq, BoardProcesses.ChainServer board)
            throws Exception {
        checks.throwsExactly(XQscript.BreakpointError.class,
                "Unable to create breakpoint at 0x00000100 : ",
                () -> xq.CreateBreakpoint(SOFTWARE, "0x100"), "a breakpoint on the manager");
        checks.equal(1, ((Object[]) xq.GetBreakpointsRaw()).length, "no breakpoint listed");
        // The block is as it was: nothing was planted.
        checks.equal(0L, block(board).get("a"), "the board's TCBCONTROLA untouched");
    }

    // Each part on a board of its own, as it starts.
    interface Part {
        void run(XQ xq, BoardProcesses.ChainServer board, String identifier) throws Exception;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        List<Part> parts = List.of(
                (x, board, identifier) -> walk(checks, x, identifier),
                (x, board, identifier) -> traceData(checks, x),
                (x, board, identifier) -> registerWindow(checks, x, board),
                (x, board, identifier) -> noBreakpoint(checks, x, board));
        int serial = 0;
        for (Part part : parts) {
            String identifier = "XQ-ext cm-java-" + ProcessHandle.current().pid() + "-" + ++serial;
            Path scratch = Files.createTempDirectory("xq_cm_served");
            try (BoardProcesses.ChainServer board = BoardProcesses.ChainServer.board(List.of(
                         String.format("cm,tcbconfig=0x%x,fill=%d", TCB_CONFIG, RECORDED)));
                 BoardProcesses.Child server =
                         BoardProcesses.startServer(identifier, board.port, scratch)) {
                server.waitFor("Listening on port (\\d+)");
                BoardProcesses.awaitIdentifier(identifier, server);
                xq.Disconnect();
                checks.equal(0, ((Object[]) xq.AddTarget(identifier)).length, "AddTarget");
                xq.SelectTarget(manager(identifier));
                part.run(xq, board, identifier);
            } finally {
                xq.Disconnect();
                xq.RemoveTarget(identifier);
                BoardProcesses.removeScratch(scratch);
            }
        }
        xq.delete();
        checks.finish();
    }
}
