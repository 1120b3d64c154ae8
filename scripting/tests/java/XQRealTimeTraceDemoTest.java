import com.marlstone.XQscript.RealTimeTraceData;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQscriptConstants;

import java.math.BigInteger;

// XQ's real-time trace object of a MIPS target from Java, over the recorded trace that the
// demonstration comms hold for their MIPS core (two threads, three counters of which counter 1
// never counts, three tasks). Java gives each integer the smallest class that holds it, so the
// recording's values show each element's kind: a signed element holding the task key past 2^31
// is a negative Integer, the unsigned one a Long; a 64-bit count past 2^32 a Long, a 64-bit
// program counter past 2^63 a BigInteger. The object answers as recorded and goes with the last
// DestroyRealTimeTrace.
public class XQRealTimeTraceDemoTest {
    private static final long IDLE_KEY = 0x80000001L;
    private static final int IDLE = (int) IDLE_KEY;
    private static final long COUNTER_0_TOTAL = 0x100000005L;

    private static Object[] row(Object... elements) {
        return elements;
    }

    // The 64-bit range arguments.
    private static BigInteger big(long value) {
        return BigInteger.valueOf(value);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        String target = (String) ((Object[]) xq.AddTarget("demo mips trace"))[0];
        RealTimeTraceData trace = xq.CreateRealTimeTrace();

        checks.equal(row(255, 7, 3, 0,
                        row(row(0, "counter 0", COUNTER_0_TOTAL), row(2, "counter 2", 7),
                            row(255, "frame index", 7)),
                        0, row(), false),
                trace.GetTraceSettings(), "settings");
        checks.equal(row(row(5, -1, "worker"), row(9, 1, "logger"), row(IDLE_KEY, 0, "idle")),
                trace.TaskList(), "tasks");
        checks.equal(row(), trace.TaskActivity(big(0), big(7)), "no task activity");
        checks.equal(row(row(), row()), trace.GetSetupConfigurationDescription(),
                "no setup description");

        checks.equal(row(row(2, 1), row(4, 2)), trace.Samples(0, 0, big(2), big(6)), "frame samples");
        trace.SetTraceSettings(0, 4);
        checks.equal(row(row(0x100000002L, 1), row(0x100000003L, 2)),
                trace.Samples(0, 0, big(0x100000002L), big(0x100000004L)), "counter samples");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "The specified performance metric is not valid",
                () -> {
                    trace.SetTraceSettings(3, 4);
                    return null;
                }, "no such counter");

        trace.SetTraceSettings(255, 4);
        checks.equal(row(row(row(0, IDLE, 0, 0, 0), row(2, IDLE, 1, 1, 1), row(4, 5, 2, 2, 2),
                                row(6, IDLE, 0, 3, 3)),
                        row(row(1, IDLE), row(1, IDLE), row(1, 5), row(1, IDLE))),
                trace.CachedSamples(0, big(0), big(8)), "cached samples");
        trace.SetTraceSettings(255, 7);
        checks.equal(row(row(0, IDLE, 0, 4), row(0, IDLE, 6, 6), row(0, 5, 4, 6), row(1, 5, 5, 5),
                        row(1, 9, 1, 5)),
                trace.CachedTaskActivity(big(0), big(7)), "task runs");
        trace.SetTraceSettings(255, 2);
        checks.equal(row(row(3, 0x100000002L, 0, 2), row(7, COUNTER_0_TOTAL, 0, 7)),
                trace.PerformanceCounters(big(0), big(7)), "counters at the bucket ends");

        BigInteger firstPc = new BigInteger("FFFFFFFF80001000", 16);
        checks.equal(row(0, IDLE, 0, 0, "instruction at 0xffffffff80001000", firstPc, "idle", 0),
                trace.SampleSearch(XQscriptConstants.RealTimeTraceData_INITIALISE, 0, -1, 2, 0),
                "first sample");
        checks.equal(row(1, 5, 2, 5, "store at 0x80003008", 0x80003008L, "worker", 2),
                trace.SampleSearch(XQscriptConstants.RealTimeTraceData_FIND_NEAREST_TO_METRIC, 1,
                        5, 0, 0),
                "the worker's sample");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Real Time Trace SampleSearch(): Unknown operation specified",
                () -> trace.SampleSearch(7, 0, -1, 0, 0), "unknown search");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "The thread number specified is not valid",
                () -> trace.SampleSearch(0, 2, -1, 0, 0), "no such thread");

        xq.DestroyRealTimeTrace(target);
        checks.throwsExactly(XQscript.Error.class, "The real time trace object has been destroyed.",
                () -> trace.TaskList(), "destroyed object");
        xq.Disconnect();
        checks.finish();
    }
}
