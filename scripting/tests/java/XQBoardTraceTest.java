import com.marlstone.XQscript.RealTimeTraceData;
import com.marlstone.XQscript.StatisticalProfiler;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQscriptConstants;

// XQ's real-time trace objects and profilers from Java over XQ-sim serving the simulated board,
// with the deliverable library: the MIPS core's object answers empty results, its access
// count is shared by the references, a reference raises once its object is destroyed, and the
// profilers the core does not have are refused; trace capture reads nothing, the probe's
// off-chip trace answers and refuses as XQ-sim does; and the core offers no instruction trigger.
// Its profiler target lists PC sampling and no real-time trace.
public class XQBoardTraceTest {
    private static final long[] IDCODES = {0x8A5C124FL};

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext trace-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            String target = (String) ((Object[]) xq.AddTarget(identifier))[0];
            RealTimeTraceData first = xq.CreateRealTimeTrace();
            RealTimeTraceData second = xq.CreateRealTimeTrace();
            checks.equal(1, first.getAccess_count(), "one further create");
            second.setAccess_count(0);
            checks.equal(0, first.getAccess_count(), "one object behind both");
            checks.equal(0, ((Object[]) first.TaskList()).length, "no tasks");
            checks.equal(6, XQscriptConstants.RealTimeTraceData_FIND_BY_PACKET_INDEX,
                    "search constant");
            checks.throwsExactly(XQscript.InvalidArgError.class,
                    "Real Time Trace SampleSearch(): not supported on this target",
                    () -> first.SampleSearch(0, 0, -1, 0, 0), "no search");
            xq.DestroyRealTimeTrace(target);
            checks.throwsExactly(XQscript.Error.class,
                    "The real time trace object has been destroyed.",
                    () -> second.TaskList(), "destroyed object");
            // PC sampling is listed behind a hardware probe: the thread gets one idle profiler.
            StatisticalProfiler profiler = xq.CreateStatisticalProfiler();
            checks.equal(false, profiler.Collecting(), "profiler idle");
            checks.throwsExactly(XQscript.Error.class,
                    "Cannot create two statistical profiler collectors on the same hardware thread.",
                    () -> xq.CreateStatisticalProfiler(), "one profiler per thread");
            xq.DestroyStatisticalProfiler(target);
            checks.throwsExactly(XQscript.ProfilerError.class, "No profiler available",
                    () -> xq.RTTGetProgress(), "no real-time trace profiler");
            xq.StartTrace();
            xq.StopTrace();
            checks.equal(0, ((byte[]) xq.ReadTrace(16)).length, "no trace read");
            checks.equal(new byte[0], xq.CollectTrace(16, false), "no trace collected");
            Object[] poll = (Object[]) xq.OfcPollTrace();
            checks.equal(2, poll.length, "poll answer");
            checks.equal("stopped", poll[0], "poll state");
            checks.throwsExactly(XQscript.CommsTargetCommandNotAvailableError.class,
                    "configure_trace : CON: Command not available : Unknown trace command",
                    () -> xq.OfcConfigureTrace("start_one_shot", "trace_only", 1, 2),
                    "configuration refused");
            checks.throwsExactly(XQscript.InvalidArgError.class, "Invalid type or index",
                    () -> xq.GetMipsTrigger(2, 0), "no trigger of a third kind");
            xq.ApplyMipsTrigger(null);
            xq.EnableTrigger(null, true);
            xq.Disconnect();
        });
        checks.finish();
    }
}
