import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.HashMap;
import java.util.Map;

// The MIPS thread's trace facilities from Java over XQ-sim serving the simulated board: reached
// as a BusBlaster (a probe kind that captures trace) the core, with neither PDtrace nor
// iFlowtrace logic (Config3.TL and ITL read back clear), has no trace entries in its CPU
// information; reached as XQ-ext (a kind that does not capture trace) the trace entries are
// there, each 0 or false. The trace word size of the board's PRId is 1.
public class XQBoardTraceMethodTest {
    private static final long[] IDCODES = {0x8A5C124FL};
    private static final String[] ENTRIES = {"tcb_rev", "on_chip", "off_chip",
        "iflowtrace_utm_en", "trace_modes", "has_fdt", "fdt_requires_no_pc", "trace_msa_ldst"};

    private static Map<String, Object> traceEntries(XQ xq) {
        Map<String, Object> all = new HashMap<>();
        for (Object pair : (Object[]) xq.CpuInfo()) {
            Object[] entry = (Object[]) pair;
            all.put(((String) entry[0]).toLowerCase(), entry[1]);
        }
        Map<String, Object> trace = new HashMap<>();
        for (String name : ENTRIES) {
            if (all.containsKey(name)) {
                trace.put(name, all.get(name));
            }
        }
        return trace;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        long pid = ProcessHandle.current().pid();
        for (String kind : new String[] {"BusBlaster", "XQ-ext"}) {
            String identifier = kind + " trace-method-java-" + pid;
            BoardProcesses.whileServed(IDCODES, identifier, served -> {
                XQ xq = XQscript.CreateXQ();
                xq.Disconnect();
                try {
                    xq.AddTarget(identifier);
                    xq.Stop();
                    long config3 = ((Number) xq.ReadRegister("Config3")).longValue();
                    checks.equal(0L, config3 & 0x101L, kind + ": no trace logic");
                    Map<String, Object> trace = traceEntries(xq);
                    if (kind.equals("BusBlaster")) {
                        checks.equal(0, trace.size(), kind + ": no trace entries");
                    } else {
                        checks.equal(ENTRIES.length, trace.size(), kind + ": every trace entry");
                        for (Map.Entry<String, Object> entry : trace.entrySet()) {
                            Object value = entry.getValue();
                            checks.check(Boolean.FALSE.equals(value)
                                             || (value instanceof Number
                                                 && ((Number) value).longValue() == 0),
                                         kind + ": " + entry.getKey() + " cleared");
                        }
                    }
                    checks.equal(1, ((Number) xq.GetTraceWordSize()).intValue(),
                                 kind + ": trace word size");
                } finally {
                    xq.Disconnect();
                }
            });
        }
        checks.finish();
    }
}
