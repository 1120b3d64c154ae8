import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's run control from Java over XQ-sim serving the simulated board, on the
// deliverable's MIPS threads: the core halts, steps on from where it halted, runs
// again, and answers a step while it runs with the script exception for its state.
public class XQBoardRunControlTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    // The thread status record's address (the core's sign-extended for the board's MIPS32
    // core, so it may read as a negative long), or null when it has none.
    private static Long pc(XQ xq) {
        Object[] record = (Object[]) xq.GetThreadStatus();
        return record[6] instanceof Number ? ((Number) record[6]).longValue() : null;
    }

    private static void runControl(JavaChecks checks, XQ xq, String thread) {
        checks.equal(true, xq.IsRunning(), "running after the scan");
        checks.equal(null, pc(xq), "no address while running");
        checks.equal(true, xq.Stop(), "stopped");
        checks.equal(false, xq.IsRunning(), "halted");
        checks.equal(false, xq.Stop(), "halted already");
        Long halted = pc(xq);
        checks.check(halted != null, "an address once halted");
        checks.equal(halted, pc(xq), "the address stays while halted");
        Long at = halted;
        for (int n = 0; n < 5; ++n) {
            checks.equal(true, xq.Step(), "step " + n);
            checks.check(BoardProcesses.halts(xq), "halted after step " + n);
            Long next = pc(xq);
            checks.check(next != null && !next.equals(at), "step " + n + " moved on from " + Long.toHexString(at));
            at = next;
        }
        checks.equal(true, xq.Run(), "runs");
        checks.equal(true, xq.IsTargetRunning(thread), "running");
        checks.equal(false, xq.Run(), "running already");
        checks.throwsExactly(XQscript.ExecutionStateError.class,
                "Failed to Step target " + thread
                        + " the target is already running",
                () -> xq.Step(), "a step of a running core");
        checks.equal(true, xq.Stop(new String[] {thread}), "stopped as a list");
        checks.equal(false, xq.IsRunning(), "halted by the list");
        checks.equal(true, xq.Run(new String[] {thread}), "run as a list");
        checks.equal(true, xq.IsRunning(), "running by the list");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext board-run-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            Object[] targets = (Object[]) xq.AddTarget(identifier);
            checks.equal(1, targets.length, "one target");
            runControl(checks, xq, (String) targets[0]);
            xq.Disconnect();
        });
        checks.finish();
    }
}
