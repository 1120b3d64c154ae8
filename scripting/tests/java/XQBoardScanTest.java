import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.ArrayList;
import java.util.List;
import java.util.function.UnaryOperator;

// XQ's target list from Java over XQ-sim serving the simulated board, with the deliverable
// library, whose MIPS thread models serve the board's cores: the scan succeeds, its targets and
// threads are walked and selected, the connected probe is used again without a rescan, and
// deleting another XQ object disconnects it.
public class XQBoardScanTest {
    private static final long[] IDCODES = {0x1A5C124FL, 0x2B6D224FL};

    private static String[] walk(String first, UnaryOperator<String> next) {
        List<String> found = new ArrayList<>();
        for (String item = first; !item.isEmpty(); item = next.apply(item)) {
            found.add(item);
        }
        return found.toArray(new String[0]);
    }

    private static void scan(JavaChecks checks, XQ xq, String identifier) {
        String[] expected = {identifier + " s0c0t0", identifier + " s1c0t0"};
        checks.equal(expected, xq.AddTarget(identifier), "targets found");
        checks.equal(expected[0], xq.GetCurrentTarget(), "first target current");
        checks.equal(expected, xq.GetAllTargets(), "all targets");
        checks.equal(expected, walk(xq.GetFirstTarget(), xq::GetNextTarget), "walk");
        checks.equal("", xq.GetNextTarget(expected[1]), "after the last");
        for (String target : expected) {
            xq.SelectTarget(target);
            checks.equal(target, xq.GetCurrentTarget(), "selected");
            checks.equal(new String[] {target}, xq.GetAllThreads(), "threads of " + target);
            checks.equal(new String[] {target}, walk(xq.GetFirstThread(), xq::GetNextThread),
                    "thread walk of " + target);
        }
        String log = xq.GetScanTargetLog(identifier);
        checks.check(log.contains("Scanning probe for debuggable targets"), "scan log " + log);
        checks.check(!log.contains("Processor type not recognised"), "no model missing");
        checks.equal(0, ((Object[]) xq.GetUnconnectedTargets()).length, "no failure record");
        // The connected probe is used again as it is.
        checks.equal(expected, xq.UseTarget(identifier), "used again");
        checks.equal(log, xq.GetScanTargetLog(identifier), "no rescan");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        try (BoardProcesses.Served served = new BoardProcesses.Served(
                     "XQ-ext board-java-" + ProcessHandle.current().pid(), IDCODES)) {
            String identifier = served.identifier;
            scan(checks, xq, identifier);

            xq.RemoveTarget(identifier);
            checks.equal(new String[0], xq.GetAllTargets(), "removed");
            checks.equal(2, ((Object[]) xq.AddTarget(identifier)).length, "scanned again");
            XQ other = XQscript.CreateXQ();
            checks.equal(2, ((Object[]) other.GetAllTargets()).length, "seen by another object");
            other.delete();
            checks.equal(new String[0], xq.GetAllTargets(), "deleting an object disconnects");
            checks.equal(2, ((Object[]) xq.AddTarget(identifier)).length,
                    "the other object still scans");
            xq.Disconnect();
        }
        checks.finish();
    }
}
