import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;

// XQ's target list from Java: demonstration probes added, walked and selected, XQ-sim serving
// the chain model's Korva debug port whose plug-and-play register names no core scanned (the
// table says to ignore the core, so the scan finds none and fails, leaving its record), and the
// failures as "ClassName : message" texts.
public class XQTargetsTest {
    // Work done while XQ-sim serves the chain.
    private interface ChainWork {
        void run() throws Exception;
    }

    // Runs the work while XQ-sim serves, under the identifier, a port naming no core.
    private static void whileUnservedCoreServed(String identifier, ChainWork work)
            throws Exception {
        Path scratch = Files.createTempDirectory("xq_targets_served");
        try (BoardProcesses.ChainServer chain =
                     new BoardProcesses.ChainServer("korva,pnp=0,corestatus=3,cap=0:12");
             BoardProcesses.Child server =
                     BoardProcesses.startServer(identifier, chain.port, scratch)) {
            server.waitFor("Listening on port (\\d+)");
            BoardProcesses.awaitIdentifier(identifier, server);
            work.run();
        } finally {
            BoardProcesses.removeScratch(scratch);
        }
    }

    private static void xqSimScan(JavaChecks checks, XQ xq) throws Exception {
        String identifier = "XQ-ext xq-java-" + ProcessHandle.current().pid();
        whileUnservedCoreServed(identifier, () -> {
            checks.throwsExactly(XQscript.FailedToConnectToProbe.class,
                    "all of the cores were ignored.", () -> xq.AddTarget(identifier),
                    "XQ-sim scan");
            String log = xq.GetScanTargetLog(identifier);
            checks.check(log.contains("\nIgnoring s0c0 due to 'ignore' core type\n"),
                    "ignored core in " + log);
            checks.check(log.contains("\nFailed to create device '" + identifier
                                      + "', all of the cores were ignored."),
                    "failed device in " + log);
            int records = 0;
            for (Object record : (Object[]) xq.GetUnconnectedTargets()) {
                Object[] fields = (Object[]) record;
                if (identifier.equals(fields[0])) {
                    ++records;
                    // A mapping reaches Java as an array of [key, value] pairs.
                    Map<Object, Object> files = new HashMap<>();
                    for (Object pair : (Object[]) fields[2]) {
                        files.put(((Object[]) pair)[0], ((Object[]) pair)[1]);
                    }
                    checks.equal(log, files.get("Scan Target Log"), "record's scan log");
                    checks.check(((String) files.get("XQ Info Log"))
                                         .contains("Configuration Name: " + identifier),
                            "XQ-sim's info log");
                }
            }
            checks.equal(1, records, "one record of the XQ-sim probe");
            checks.check(xq.GetCommsDiagnosticLog().contains(
                                 "[" + identifier + " s0c0t0] read_diagnostic_file"),
                    "transaction log");
            xq.RemoveTarget(identifier);
        });
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        checks.equal("", xq.GetFirstTarget(), "no target before any probe");
        checks.equal(new String[] {"demo ARM board s0c0t0"}, xq.AddTarget("demo ARM board"),
                "first probe");
        checks.equal(new String[] {"demo ARM second s0c0t0"},
                xq.AddTarget("demo ARM second", null), "second probe");
        checks.equal(new String[] {"demo ARM board s0c0t0", "demo ARM second s0c0t0"},
                xq.GetAllTargets(), "all targets");
        checks.equal("demo ARM second s0c0t0", xq.GetNextTarget(xq.GetFirstTarget()), "walk");
        checks.equal("", xq.GetNextTarget("demo ARM second s0c0t0"), "after the last");
        xq.SelectTarget("demo ARM board s0c0t0");
        checks.equal("demo ARM board s0c0t0", xq.GetCurrentTarget(), "selected");

        checks.throwsExactly(XQscript.TargetInvalid.class,
                "Badly formatted thread identifier : nonsense",
                () -> {
                    xq.SelectTarget("nonsense");
                    return null;
                },
                "bad target text");
        // The parameter's name is not part of the Java text.
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Invalid target identifier 'bogus probe' in parameter 'probe'",
                () -> xq.AddTarget("bogus probe"), "bad probe text");
        checks.throwsExactly(XQscript.Error.class,
                "Attempted to add demo ARM board more than once, use RemoveTarget to "
                        + "rescan a target",
                () -> xq.AddTarget("demo ARM board"), "second add");
        checks.throwsStarting(XQscript.FailedToConnectToProbe.class, "",
                () -> xq.AddTarget("XQ-sim nothing-here"), "unreachable probe");
        Object[] unconnected = (Object[]) xq.GetUnconnectedTargets();
        checks.equal(1, unconnected.length, "one failure record");
        checks.equal("XQ-sim nothing-here", ((Object[]) unconnected[0])[0], "record's probe");

        xqSimScan(checks, xq);

        xq.RemoveTarget("demo ARM second");
        checks.equal(new String[] {"demo ARM board s0c0t0"}, xq.GetAllTargets(), "removed");
        XQ other = XQscript.CreateXQ();
        other.delete();
        checks.equal(new String[0], xq.GetAllTargets(), "deleting an object disconnects");
        checks.finish();
    }
}
