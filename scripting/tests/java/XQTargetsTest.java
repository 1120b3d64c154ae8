import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's target list from Java: demonstration probes added, walked and selected, and the failures
// as "ClassName : message" texts.
public class XQTargetsTest {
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

        checks.throwsExactly(RuntimeException.class,
                "TargetInvalid : Badly formatted thread identifier : nonsense",
                () -> {
                    xq.SelectTarget("nonsense");
                    return null;
                },
                "bad target text");
        // The parameter's name is not part of the Java text.
        checks.throwsExactly(RuntimeException.class,
                "InvalidArgError : Invalid target identifier 'bogus probe'",
                () -> xq.AddTarget("bogus probe"), "bad probe text");
        checks.throwsExactly(RuntimeException.class,
                "Error : Attempted to add demo ARM board more than once, use RemoveTarget to "
                        + "rescan a target",
                () -> xq.AddTarget("demo ARM board"), "second add");
        checks.throwsStarting(RuntimeException.class, "FailedToConnectToProbe : ",
                () -> xq.AddTarget("XQ-sim nothing-here"), "unreachable probe");
        Object[] unconnected = (Object[]) xq.GetUnconnectedTargets();
        checks.equal(1, unconnected.length, "one failure record");
        checks.equal("XQ-sim nothing-here", ((Object[]) unconnected[0])[0], "record's probe");

        xq.RemoveTarget("demo ARM second");
        checks.equal(new String[] {"demo ARM board s0c0t0"}, xq.GetAllTargets(), "removed");
        XQ other = XQscript.CreateXQ();
        other.delete();
        checks.equal(new String[0], xq.GetAllTargets(), "deleting an object disconnects");
        checks.finish();
    }
}
