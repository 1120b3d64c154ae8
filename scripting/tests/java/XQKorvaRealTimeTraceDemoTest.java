import com.marlstone.XQscript.RealTimeTraceData;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQscriptConstants;

import java.math.BigInteger;

// XQ's real-time trace object of a Korva target from Java, over the recorded Korva trace that
// the demonstration comms hold (six event packets, the timer counting from 2^32 in steps of 10,
// counter 1 the packets, counter 7 twice that; thread 0 with a sample in each packet and a task
// switch every two samples, thread 3 without samples). The test build of the library serves the
// Qlv1 core of "demo qlv1 trace" with the tests' model thread until the product has a Korva
// thread model. Java gives each integer the smallest class that holds it, so the values show the
// elements' kinds: a 64-bit timer value past 2^32 is a Long, an unsigned 0xFFFFFFFF a Long where
// a signed element would be the Integer -1.
public class XQKorvaRealTimeTraceDemoTest {
    private static final long BASE = 1L << 32;
    private static final long NONE = 0xFFFFFFFFL;

    private static Object[] row(Object... elements) {
        return elements;
    }

    private static long timer(int packet) {
        return BASE + 10L * packet;
    }

    // The 64-bit range arguments.
    private static BigInteger big(long value) {
        return BigInteger.valueOf(value);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        String target = (String) ((Object[]) xq.AddTarget("demo qlv1 trace"))[0];
        RealTimeTraceData trace = xq.CreateRealTimeTrace();

        checks.equal(row(0, timer(5), 3, 0,
                        row(row(0, "Timer", timer(5)), row(1, "Performance Counter 0", 5),
                            row(2, "Performance Counter 1", 0), row(3, "Issues", 0),
                            row(4, "Issues Thread 0", 0), row(5, "Issues Thread 1", 0),
                            row(6, "Issues Thread 2", 0), row(7, "Issues Thread 3", 10),
                            row(8, "Event Packet Index", 6)),
                        0, row(), false),
                trace.GetTraceSettings(), "settings");
        checks.equal(row(row(0, 0, "main"), row(0, 1, "Idle Task"), row(0, 2, "Task 0x00001234"),
                        row(3, 0, "Thread 3")),
                trace.TaskList(), "tasks");
        checks.equal(row(row(0, 0, 0, timer(0)), row(0, 1, 1, timer(2)), row(0, 2, 2, timer(4))),
                trace.TaskActivity(big(0), big(timer(5))), "task activity");
        checks.equal(row(row(timer(2), 2), row(timer(3), 3)),
                trace.Samples(0, 1, big(BASE), big(timer(5))), "timer samples");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "The end is greater than the maximum performance metric value in parameter "
                        + "'(4294967347 > 4294967346)'",
                () -> trace.TaskActivity(big(0), big(timer(5) + 1)), "past the maximum");

        trace.SetTraceSettings(8, 3);
        checks.equal(row(row(row(0, 1, 1, 0, 0), row(2, 2, 3, 2, 1), row(4, 0, 5, 4, 2)),
                        row(row(0, 0), row(0, 0), row(0, 0))),
                trace.CachedSamples(0, big(0), big(6)), "cached samples");
        checks.equal(row(row(0, 1, 0, 2), row(0, 2, 2, 4)),
                trace.CachedTaskActivity(big(0), big(6)), "task runs");
        checks.equal(row(row(2, timer(2), 2, 0, 0, 0, 0, 0, 4),
                        row(4, timer(4), 4, 0, 0, 0, 0, 0, 8),
                        row(6, timer(5), 5, 0, 0, 0, 0, 0, 10)),
                trace.PerformanceCounters(big(0), big(6)), "counters at the bucket ends");

        checks.equal(row(0, 1, 0, 0, "event 0 of thread 0", NONE, "", NONE),
                trace.SampleSearch(XQscriptConstants.RealTimeTraceData_INITIALISE, 0, -1, 3, 0),
                "first sample");
        // Sample 3's program counter 0x8000100F, its two low bits cleared.
        checks.equal(row(0, 2, 3, 3, "event 3 of thread 0", 0x8000100CL, "", NONE),
                trace.SampleSearch(XQscriptConstants.RealTimeTraceData_FIND_BY_PACKET_INDEX, 0, -1,
                        3, 0),
                "sample by packet index");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Real Time Trace SampleSearch(): Unknown operation specified",
                () -> trace.SampleSearch(7, 0, -1, 0, 0), "unknown search");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "The thread number specified is not valid",
                () -> trace.SampleSearch(0, 2, -1, 0, 0), "no such thread");
        checks.equal("The demonstration target serves its recorded trace; 'capture.rtt' was not "
                        + "loaded.",
                trace.LoadAndProcessEventData("capture.rtt"), "load");

        Object[] setup = (Object[]) trace.GetSetupConfigurationDescription();
        Object[] firstRegister = (Object[]) ((Object[]) setup[0])[0];
        checks.equal(5, firstRegister.length, "register row");
        Object[] firstField = (Object[]) ((Object[]) setup[1])[0];
        checks.equal(8, firstField.length, "field row");

        xq.DestroyRealTimeTrace(target);
        checks.throwsExactly(XQscript.Error.class, "The real time trace object has been destroyed.",
                () -> trace.TaskList(), "destroyed object");
        xq.Disconnect();
        checks.finish();
    }
}
