import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's breakpoints from Java over XQ-sim serving the simulated board, with the test build of the
// library (-Dxqscript.library names it): a software breakpoint is set, its condition changed and
// read back, disabled and enabled, kept through a recreation the board cannot serve, cleared,
// and the core runs on afterwards; hardware breakpoints are refused with the board's reason.
public class XQBoardBreakpointsTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final long SCRATCH = 0x80800000L;
    private static final String NO_HARDWARE = "BreakpointError : Unable to create breakpoint at "
            + "0x%08x : Breakpoint error:\nProcessor does not support hardware implemented "
            + "breakpoint";

    // The breakpoint's condition code, expression, trigger and count.
    private static String condition(XQ xq, String breakpoint) {
        return java.util.Arrays.deepToString((Object[]) xq.GetBreakpointConditionEx(breakpoint));
    }

    private static void breakpoints(JavaChecks checks, XQ xq, String thread) {
        checks.equal(true, xq.Stop(), "stopped");
        String made = xq.CreateBreakpoint(5, SCRATCH);
        checks.equal(thread + "b1", made, "identifier");
        checks.throwsExactly(RuntimeException.class,
                String.format("BreakpointError : A code breakpoint already exists at 0x%08x",
                        SCRATCH),
                () -> xq.CreateBreakpoint(0, SCRATCH), "one per address");
        xq.SetBreakpointCondition(made, "x > 1", 0, 4, false, 2);
        checks.equal("[3, x > 1, 4, 0]", condition(xq, made),
                "condition");
        xq.EnableBreakpoint(made, false);
        xq.EnableBreakpoint(made, true);
        checks.throwsExactly(RuntimeException.class, String.format(NO_HARDWARE, SCRATCH + 16),
                () -> xq.RecreateBreakpoint(made, SCRATCH + 16, 2), "hardware recreation");
        checks.equal("[3, x > 1, 4, 0]", condition(xq, made),
                "kept through the failed recreation");
        checks.throwsExactly(RuntimeException.class, String.format(NO_HARDWARE, SCRATCH + 32),
                () -> xq.CreateBreakpoint(6, SCRATCH + 32), "hardware");
        xq.ClearBreakpoint(made);
        checks.throwsExactly(RuntimeException.class,
                "BreakpointError : Failed to clear breakpoint", () -> {
                    xq.ClearBreakpoint(made);
                    return null;
                }, "cleared already");
        checks.equal(true, xq.Run(), "runs on");
        checks.equal(true, xq.IsRunning(), "running");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext breakpoints-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            Object[] found = (Object[]) xq.AddTarget(identifier);
            checks.equal(1, found.length, "scanned");
            breakpoints(checks, xq, (String) found[0]);
            xq.Disconnect();
        });
        checks.finish();
    }
}
