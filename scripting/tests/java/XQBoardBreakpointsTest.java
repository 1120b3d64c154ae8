import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;

// XQ's breakpoints from Java over XQ-sim serving the simulated board, on the
// deliverable's MIPS threads: a software breakpoint is set, its condition changed and
// read back, disabled and enabled, kept through a recreation the board cannot serve, cleared,
// and the core runs on afterwards; with the core's four instruction comparators taken a hardware
// recreation is refused with the board's reason, while a hardware breakpoint takes a free
// instruction comparator. The board is served as a BusBlaster; served as XQ-ext, a hardware
// breakpoint is refused for want of hardware breakpoints and a software one is made. On a
// board running the demonstration program, a software breakpoint on demo_tick (its address from
// nm) is hit: the core halts there, the status record shows it, and the breakpoint is named.
public class XQBoardBreakpointsTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final long SCRATCH = 0x80800000L;
    private static final long LIMIT_NS = 60_000_000_000L;
    private static final String NO_HARDWARE = "Unable to create breakpoint at "
            + "%s : Breakpoint error:\nProcessor does not support hardware implemented "
            + "breakpoint";
    private static final String NO_COMPARATOR = "Unable to create breakpoint at "
            + "%s : Insufficient hardware break resources available to create this breakpoint";
    private static final int INSTRUCTION_COMPARATORS = 4;

    // The breakpoint's condition code, expression, trigger and count.
    private static String condition(XQ xq, String breakpoint) {
        return java.util.Arrays.deepToString((Object[]) xq.GetBreakpointConditionEx(breakpoint));
    }

    private static void breakpoints(JavaChecks checks, XQ xq, String thread) {
        checks.equal(true, xq.Stop(), "stopped");
        String made = xq.CreateBreakpoint(5, SCRATCH);
        checks.equal(thread + "b1", made, "identifier");
        checks.throwsExactly(XQscript.BreakpointError.class,
                String.format("A code breakpoint already exists at 0x%08x",
                        SCRATCH),
                () -> xq.CreateBreakpoint(0, SCRATCH), "one per address");
        xq.SetBreakpointCondition(made, "x > 1", 0, 4, false, 2);
        checks.equal("[3, x > 1, 4, 0]", condition(xq, made),
                "condition");
        xq.EnableBreakpoint(made, false);
        xq.EnableBreakpoint(made, true);
        String[] taken = new String[INSTRUCTION_COMPARATORS];
        for (int n = 0; n < taken.length; ++n) {
            taken[n] = xq.CreateBreakpoint(6, SCRATCH + 48 + 4 * n);
        }
        checks.throwsExactly(XQscript.BreakpointError.class,
                String.format(NO_COMPARATOR, BoardProcesses.addressText(SCRATCH + 16)),
                () -> xq.RecreateBreakpoint(made, SCRATCH + 16, 2), "hardware recreation");
        checks.equal("[3, x > 1, 4, 0]", condition(xq, made),
                "kept through the failed recreation");
        for (String each : taken) {
            xq.ClearBreakpoint(each);
        }
        // The core's instruction comparators carry a hardware breakpoint.
        String hardware = xq.CreateBreakpoint(6, SCRATCH + 32);
        checks.equal("", xq.GetLastBreakpointError(hardware), "hardware");
        xq.ClearBreakpoint(hardware);
        xq.ClearBreakpoint(made);
        checks.throwsExactly(XQscript.BreakpointError.class,
                "Failed to clear breakpoint", () -> {
                    xq.ClearBreakpoint(made);
                    return null;
                }, "cleared already");
        checks.equal(true, xq.Run(), "runs on");
        checks.equal(true, xq.IsRunning(), "running");
    }

    // Whether the core comes to a halt on its own within a minute.
    private static boolean halts(XQ xq) {
        long deadline = System.nanoTime() + LIMIT_NS;
        while (xq.IsRunning() && System.nanoTime() - deadline < 0) {
            continue;
        }
        return !xq.IsRunning();
    }

    private static void hit(JavaChecks checks, XQ xq, String thread, long tick) {
        checks.equal(true, xq.Stop(), "stopped before the hit");
        String made = xq.CreateBreakpoint(0, tick);
        checks.equal(thread + "b1", made, "identifier of the breakpoint to hit");
        checks.equal(true, xq.Run(), "runs to the breakpoint");
        checks.check(halts(xq), "halted at the breakpoint");
        Object[] status = (Object[]) xq.GetThreadStatus();
        // The status record has the thread's address: the core's PC sign-extended.
        checks.check(status[6] instanceof Number
                        && ((Number) status[6]).longValue() == BoardProcesses.coreAddress(tick),
                "stopped at demo_tick 0x" + Long.toHexString(tick) + ": "
                        + JavaChecks.describe(status));
        Object[] triggered = (Object[]) xq.GetTriggeredBreakpointID();
        checks.equal(made, triggered[0], "triggered breakpoint");
        checks.check(triggered[1] instanceof Number && ((Number) triggered[1]).longValue() >= 1,
                "triggered count: " + JavaChecks.describe(triggered));
        xq.ClearBreakpoint(made);
        checks.equal(true, xq.Run(), "runs on after the hit");
        checks.equal(true, xq.IsRunning(), "running after the hit");
    }

    // A hardware breakpoint is refused for want of hardware breakpoints and leaves the core's
    // comparator alone (XQtiny, a second client of the probe, reads it); a software one is made.
    private static void withoutComparators(JavaChecks checks, XQ xq, XQtiny tiny, String thread) {
        checks.equal(true, xq.Stop(), "stopped on XQ-ext");
        checks.throwsExactly(XQscript.BreakpointError.class,
                String.format(NO_HARDWARE, BoardProcesses.addressText(SCRATCH + 32)),
                () -> xq.CreateBreakpoint(6, SCRATCH + 32), "no hardware breakpoints");
        checks.equal(0L, ((Number) tiny.ReadRegister("ejtag_ibc0")).longValue() & 1L,
                "the comparator left disabled");
        String made = xq.CreateBreakpoint(5, SCRATCH);
        checks.equal(thread + "b1", made, "a software breakpoint on XQ-ext");
        xq.ClearBreakpoint(made);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        // A BusBlaster: the thread sets its hardware breakpoints on the core's comparators.
        String identifier = "BusBlaster breakpoints-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            Object[] found = (Object[]) xq.AddTarget(identifier);
            checks.equal(1, found.length, "scanned");
            breakpoints(checks, xq, (String) found[0]);
            xq.Disconnect();
        });
        // Served as XQ-ext, a probe kind whose cores give the thread no hardware breakpoints.
        String simulated = "XQ-ext breakpoints-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, simulated, served -> {
            xq.EnableAllMemory(simulated);
            Object[] found = (Object[]) xq.AddTarget(simulated);
            checks.equal(1, found.length, "scanned as XQ-ext");
            withoutComparators(checks, xq, new XQtiny(simulated), (String) found[0]);
            xq.Disconnect();
        });
        String demo = BoardProcesses.programElf("demo");
        long tick = BoardProcesses.symbol(demo, "demo_tick");
        BoardProcesses.whileServed(IDCODES, demo, identifier + "-demo", served -> {
            xq.EnableAllMemory(identifier + "-demo");
            Object[] found = (Object[]) xq.AddTarget(identifier + "-demo");
            checks.equal(1, found.length, "scanned the demo board");
            hit(checks, xq, (String) found[0], tick);
            xq.Disconnect();
        });
        checks.finish();
    }
}
