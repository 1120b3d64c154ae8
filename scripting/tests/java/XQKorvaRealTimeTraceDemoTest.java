import com.marlstone.XQscript.RealTimeTraceData;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQscriptConstants;

import java.math.BigInteger;

// XQ's real-time trace on demonstration targets from Java with the deliverable library. A Qlv1
// core ("demo qlv1 trace", whose comms hold a recorded Korva trace) makes a target of the Korva
// family, and the trace object made for it reads the recording: its tasks and the samples of a
// task switch. A target without trace ("demo arm") gets the trace object that answers without a
// trace system.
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
        String korva = (String) ((Object[]) xq.AddTarget(KORVA_PROBE))[0];
        checks.equal(new String[] {korva}, xq.GetAllTargets(), "Korva target kept");
        RealTimeTraceData recorded = xq.CreateRealTimeTrace();
        // Thread 0 runs "main", the idle task and an unnamed task of id 0x1234; thread 3 has no
        // task table.
        checks.equal(row(row(0, 0, "main"), row(0, 1, "Idle Task"), row(0, 2, "Task 0x00001234"),
                        row(3, 0, "Thread 3")),
                recorded.TaskList(), "Korva tasks");
        // The second task switch covers samples 2 and 3, 20 and 30 ticks past the timer's base.
        checks.equal(row(row(0x100000014L, 2), row(0x10000001EL, 3)),
                recorded.Samples(0, 1, BigInteger.valueOf(0x100000000L),
                        BigInteger.valueOf(0x100000032L)),
                "Korva samples");
        xq.DestroyRealTimeTrace(korva);
        xq.RemoveTarget(KORVA_PROBE);
        checks.equal(new String[0], xq.GetAllTargets(), "Korva target removed");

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
