import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.Arrays;

// XQ's probe discovery and target information from Java: an XQ-sim of its own kind found with
// its address and port, and a demonstration target's record and one-line text.
public class XQProbeInfoTest {
    private static final long DISCOVERY_LIMIT_NS = 60_000_000_000L;

    // The discovered entry of the identifier, looked for until XQ-sim has published it.
    private static Object[] discovered(XQ xq, String identifier, BoardProcesses.Child server) {
        long end = System.nanoTime() + DISCOVERY_LIMIT_NS;
        for (;;) {
            for (Object entry : (Object[]) xq.DiscoverProbes("XQ-sim")) {
                if (identifier.equals(((Object[]) entry)[0])) {
                    return (Object[]) entry;
                }
            }
            if (!server.process.isAlive() || System.nanoTime() > end) {
                throw new AssertionError(identifier + " was never discovered");
            }
        }
    }

    private static void xqSimDiscovery(JavaChecks checks, XQ xq) throws Exception {
        String identifier = "XQ-sim xq-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(new long[] {0x8A5C124FL}, identifier, served -> {
            Object[] entry = discovered(xq, identifier, served.server);
            checks.equal(3, entry.length, "entry's length");
            checks.equal("127.0.0.1", entry[1], "address");
            checks.equal(Integer.valueOf(served.port), entry[2], "port");
        });
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        checks.equal("RE-dadozi", xq.GetName(), "name");
        String target = ((String[]) xq.AddTarget("demo ARM board"))[0];
        Object[] record = (Object[]) xq.GetTargetInfo();
        checks.equal(14, record.length, "record's length");
        checks.equal("demo ARM board", record[0], "probe");
        checks.equal("arm", record[10], "family");
        checks.equal(Boolean.FALSE, record[11], "32-bit addresses");
        Object[] listed = (Object[]) xq.GetTargetInfo(new String[] {target});
        checks.equal(1, listed.length, "one record for a list of one");
        checks.check(Arrays.deepEquals(record, (Object[]) listed[0]), "the same record");
        checks.equal("demo ARM board (demo ARM board) : 1 - " + record[3] + "-" + record[4],
                xq.GetTargetInfo(target), "one-line text");
        checks.throwsExactly(XQscript.TargetInvalid.class,
                "Badly formatted thread identifier : nonsense",
                () -> xq.GetTargetInfo("nonsense"), "bad target text");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Failed GetTargetInfo : Expecting a targetid or None or list of "
                        + "targetids in parameter 'Targets'",
                () -> xq.GetTargetInfo(5), "neither text nor list");
        xqSimDiscovery(checks, xq);
        xq.Disconnect();
        checks.finish();
    }
}
