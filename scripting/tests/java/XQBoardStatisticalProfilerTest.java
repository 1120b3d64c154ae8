import com.marlstone.XQscript.StatisticalProfiler;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

// The statistical profiler from Java over XQ-sim serving the simulated board, with the
// deliverable library: the big-endian core runs the profile program (with DWARF, loaded with
// LoadProgramFile, whose reset leaves the core's PC sampling off) only as the probe samples it.
// A collection with coverage on counts its samples in the program's functions: each function
// record starts where nm puts the symbol of its name, the profiled functions' samples follow the
// time the program spends in them, every sampled address lies in the record of its frame that
// holds it, the one reference frame is the program's ASID, and the profile has line samples and
// function coverage. A second start whose progress asks to stop leaves the profiler idle and
// empty.
public class XQBoardStatisticalProfilerTest {
    private static final long[] IDCODES = {0x8A5C124FL};
    // A sample every 32 instructions: this many take the program to its end loop.
    private static final int SAMPLES = 1500;
    private static final long WAIT_NS = 120_000_000_000L;
    private static final int ALL = 1 << 20;

    public static class Progress {
        final List<String> messages = Collections.synchronizedList(new ArrayList<>());
        final boolean answer;

        Progress(boolean answer) {
            this.answer = answer;
        }

        public boolean should_continue() { return answer; }
        public void set_percentage(float percent) {}
        public void add_message(String message) { messages.add(message); }
        public void enable_progress(boolean on) {}
    }

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext profile-java-" + ProcessHandle.current().pid();
        String elf = BoardProcesses.programElf("profile_debug");
        Map<Long, Map<String, Character>> symbols = BoardProcesses.symbols(elf);
        List<String> taps = new ArrayList<>();
        for (String tap : BoardProcesses.mips32Taps(IDCODES, elf)) {
            taps.add(tap + ",halted,pcsample");
        }
        BoardProcesses.whileServed(taps, identifier, served -> {
            xq.EnableAllMemory(identifier);
            String target = (String) ((Object[]) xq.AddTarget(identifier))[0];
            xq.Stop();
            xq.LoadProgramFile(elf);
            StatisticalProfiler profiler = xq.CreateStatisticalProfiler();
            profiler.SetSetting("CreateCoverageData", BigInteger.ONE);
            Progress progress = new Progress(true);
            profiler.Start(1, 20, progress);
            checks.equal(true, profiler.Collecting(), "collecting");
            xq.Run();
            long deadline = System.nanoTime() + WAIT_NS;
            while (profiler.NumberOfSamplesCollected() < SAMPLES
                    && System.nanoTime() - deadline < 0) {
                Thread.sleep(50);
            }
            profiler.Stop(progress);
            xq.Stop();
            checks.equal(false, profiler.Collecting(), "idle after Stop");
            checks.check(progress.messages.contains("Starting collection"), "collection started");
            int samples = profiler.NumberOfSamplesCollected();
            checks.check(samples >= SAMPLES, samples + " samples");

            Object[] functions = (Object[]) profiler.ReadFunctionSamples(0, ALL);
            checks.equal((long) functions.length, profiler.NumberOfFunctionSamples(),
                    "function records");
            Map<String, Long> counts = new HashMap<>();
            long counted = 0;
            for (Object entry : functions) {
                Object[] record = (Object[]) entry;
                // The debug information names a function by its declaration, nm by its symbol.
                String name = record[0].toString().split("\\(")[0];
                long start = number(record[2]);
                // nm prints the o32 addresses sign-extended, so its table is keyed by their 32
                // bits; the start itself is compared whole on the next line.
                checks.check(symbols.getOrDefault(start & 0xFFFFFFFFL, Map.of()).containsKey(name),
                        name + " where nm puts it: " + Long.toHexString(start));
                checks.equal(BoardProcesses.coreAddress(start), start, name + "'s start");
                counts.merge(name, number(record[1]), Long::sum);
                counted += number(record[1]);
            }
            checks.equal((long) samples, counted, "every sample in a function");
            long heavy = counts.getOrDefault("profile_heavy", 0L);
            long medium = counts.getOrDefault("profile_medium", 0L);
            long light = counts.getOrDefault("profile_light", 0L);
            checks.check(heavy > medium && medium > light && light > 0,
                    "heavy " + heavy + ", medium " + medium + ", light " + light);

            for (Object entry : (Object[]) profiler.ReadAddressSamples(0, ALL)) {
                Object[] sample = (Object[]) entry;
                long address = number(sample[0]);
                int holding = 0;
                for (Object function : functions) {
                    Object[] record = (Object[]) function;
                    if (number(record[4]) == number(sample[2])
                            && Long.compareUnsigned(number(record[2]), address) <= 0
                            && Long.compareUnsigned(address, number(record[3])) < 0) {
                        ++holding;
                    }
                }
                checks.equal(1, holding, "function records holding " + Long.toHexString(address));
            }
            Object[] frame = (Object[]) profiler.GetReferenceFrame(0);
            checks.equal("asid=" + number(frame[0]), frame[6], "the frame's text");
            // The empty value reaches Java as a plain Object.
            checks.equal(Object.class, profiler.GetReferenceFrame(1).getClass(), "one frame");
            checks.check(profiler.NumberOfLineSamples() > 0, "line samples");
            checks.check(((Object[]) profiler.ReadFunctionCoverage()).length > 0,
                    "function coverage");

            Progress cancel = new Progress(false);
            profiler.Start(1, 20, cancel);
            checks.equal(false, profiler.Collecting(), "a cancelled start");
            checks.check(cancel.messages.contains("user canceled load..."), "cancel logged");
            checks.equal(0, profiler.NumberOfSamplesCollected(), "no samples after the cancel");
            checks.equal(0, ((Object[]) profiler.ReadFunctionSamples(0, ALL)).length,
                    "no functions after the cancel");
            xq.DestroyStatisticalProfiler(target);
            xq.Disconnect();
        });
        checks.finish();
    }
}
