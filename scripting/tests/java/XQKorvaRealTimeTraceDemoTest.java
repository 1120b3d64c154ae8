import com.marlstone.XQscript.RealTimeTraceData;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQscriptConstants;

import java.math.BigInteger;

// XQ's real-time trace on demonstration targets from Java with the deliverable library. It has
// no thread model of the Korva family: a Qlv1 core ("demo qlv1 trace", whose comms hold a
// recorded Korva trace) makes no target, so no trace object can be made for it; the scan says
// why, and a second scan is refused alike. A target without trace ("demo arm") gets the trace
// object that answers without a trace system.
public class XQKorvaRealTimeTraceDemoTest {
    private static final String KORVA_PROBE = "demo qlv1 trace";
    private static final String NO_TRACE_PROBE = "demo arm";

    private static Object[] row(Object... elements) {
        return elements;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            checks.throwsExactly(XQscript.FailedToConnectToProbe.class,
                    "Failed to create core object for " + KORVA_PROBE
                            + " s0c0 : Processor type not recognised",
                    () -> xq.AddTarget(KORVA_PROBE), "Korva scan " + attempt);
        }
        checks.equal(new String[0], xq.GetConnectedProbes(), "no probe kept");
        checks.equal(new String[0], xq.GetAllTargets(), "no target kept");

        String target = (String) ((Object[]) xq.AddTarget(NO_TRACE_PROBE))[0];
        RealTimeTraceData trace = xq.CreateRealTimeTrace();
        checks.equal(row(0, 0, 0, 0, new Object[] {row(0, "None", 0)}, 0, row(), false),
                trace.GetTraceSettings(), "settings");
        checks.equal(row(), trace.TaskList(), "tasks");
        checks.equal(row(), trace.PerformanceCounters(BigInteger.ZERO, BigInteger.ONE),
                "counters");
        checks.equal(row(row(), row()), trace.GetSetupConfigurationDescription(), "setup");
        checks.throwsExactly(XQscript.Error.class,
                "Cannot load real time trace data 'trace.bin' as no trace system defined for this "
                        + "processor type.",
                () -> trace.LoadAndProcessEventData("trace.bin"), "load");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Real Time Trace SampleSearch(): not supported on this target",
                () -> trace.SampleSearch(XQscriptConstants.RealTimeTraceData_INITIALISE, 0, -1, 0,
                        0),
                "search");
        xq.DestroyRealTimeTrace(target);
        checks.throwsExactly(XQscript.Error.class,
                "Cannot DestroyRealTimeTrace() as no real time trace profiler defined for "
                        + "specified thread.",
                () -> {
                    xq.DestroyRealTimeTrace(target);
                    return null;
                },
                "destroyed");
        xq.RemoveTarget(NO_TRACE_PROBE);
        xq.Disconnect();
        checks.finish();
    }
}
