import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;

// XQ's target list from Java over XQ-sim serving the simulated board, with the test build of the
// library (-Dxqscript.library names it), which gives the board's MIPS cores the tests' small
// thread model: the scan succeeds, its targets and threads are walked and selected, the
// connected probe is used again without a rescan, and deleting another XQ object disconnects it.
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
        Path scratch = Files.createTempDirectory("xq_board_scan_java");
        String identifier = "XQ-ext board-java-" + ProcessHandle.current().pid();
        try (BoardProcesses.Child board = BoardProcesses.startBoard(IDCODES)) {
            String chainPort = board.waitFor("^ready (\\d+)");
            try (BoardProcesses.Child server =
                            BoardProcesses.startServer(identifier, chainPort, scratch)) {
                server.waitFor("Listening on port (\\d+)");
                BoardProcesses.awaitIdentifier(identifier, server);
                scan(checks, xq, identifier);

                xq.RemoveTarget(identifier);
                checks.equal(new String[0], xq.GetAllTargets(), "removed");
                checks.equal(2, ((Object[]) xq.AddTarget(identifier)).length, "scanned again");
                XQ other = XQscript.CreateXQ();
                checks.equal(2, ((Object[]) other.GetAllTargets()).length,
                        "seen by another object");
                other.delete();
                checks.equal(new String[0], xq.GetAllTargets(), "deleting an object disconnects");
                checks.equal(2, ((Object[]) xq.AddTarget(identifier)).length,
                        "the other object still scans");
                xq.Disconnect();
            }
        } finally {
            try (Stream<Path> paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
        checks.finish();
    }
}
