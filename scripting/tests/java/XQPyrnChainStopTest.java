import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.util.Map;

// The chain model's Pyrn 1.2 core from Java over XQ-sim, with the deliverable library: the scan
// makes it a Pyrn 2 core (processor type 0x1298), its registers read by name as the chain server
// was told, its Vantle code shows one unit per word at the code addresses, a software breakpoint
// in that code stops the core on the break unit the debugger planted, a run stops at the Vantle
// breakpoint unit with the soft-break stop text, and a hardware breakpoint is refused.
// Where the core stands, whether it runs and what its memory holds are read from the chain
// server, the second path.
public class XQPyrnChainStopTest {
    // Vantle code from the code address; its 16-bit units lie packed two to a word from PACKED,
    // the first in the low half. Three units that do nothing, then the breakpoint unit 0xA400.
    private static final long CODE = 0x00900000L;
    private static final long PACKED = 0x00880000L;
    private static final long[] UNITS = {0x1000L, 0x1001L, 0x1002L, 0xA400L};
    private static final long MASKED = 0xFFFF0000L;
    private static final long STOP_AT = CODE + 4 * 3;
    private static final String STOP_TEXT = "RUN-ERROR [SOFT-BREAK]";
    private static final int SOFTWARE = 0;
    private static final int HARDWARE = 1;
    // The Vantle break unit the debugger plants, and the stop on a breakpoint the script set.
    private static final long BREAK_UNIT = 0x9FFFL;
    private static final long BREAK_AT = CODE + 4;
    private static final String BREAK_STOP_TEXT = "RUN-INTERRUPTED [SOFT-BREAK]";
    // Core registers of thread 0 (name, unit, index, value).
    private static final Object[][] REGISTERS = {
        {"D0Re0", 1, 0, 0x0000D0D0L}, {"D1RtP", 2, 4, 0x0000D1D1L}, {"A0FrP", 3, 1, 0x0000A0A0L},
    };

    static BoardProcesses.ChainServer pyrnChain() throws IOException {
        StringBuilder tap = new StringBuilder("korva,pnp=2,corestatus=3,cap=0:9");
        for (int k = 0; k < UNITS.length; k += 2) {
            tap.append(String.format(",mem=0x%x:0x%x", PACKED + 2 * k, UNITS[k] | UNITS[k + 1] << 16));
        }
        tap.append(String.format(",reg=0:5:0:0x%x", CODE));
        for (Object[] r : REGISTERS) {
            tap.append(String.format(",reg=0:%d:%d:0x%x", r[1], r[2], r[3]));
        }
        return new BoardProcesses.ChainServer(tap.toString());
    }

    // The chain server's view of the core, and 32-bit words taken unsigned, as the Korva
    // program has them.
    static Map<String, Long> core(BoardProcesses.ChainServer chain, long address)
            throws IOException, InterruptedException {
        return XQKorvaChainThreadTest.core(chain, address);
    }

    private static long number(Object value) {
        return XQKorvaChainThreadTest.number(value);
    }

    private static void exercise(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain,
            String identifier) throws Exception {
        XQKorvaChainThreadTest.selectStopped(checks, xq, identifier, "0x00001298(PYRN)",
                "the Pyrn's type");
        for (Object[] r : REGISTERS) {
            checks.equal(r[3], number(xq.ReadRegister((String) r[0])), r[0] + " by name");
        }
        checks.equal(CODE, number(xq.ReadRegister("PC")), "PC");
        checks.equal(CODE, core(chain, PACKED).get("pc"), "model PC");
        for (int k = 0; k < UNITS.length; ++k) {
            checks.equal(MASKED | UNITS[k], number(xq.ReadLong(CODE + 4 * k)), "Vantle unit " + k);
        }

        String at = String.format("0x%x", CODE + 8);
        checks.throwsStarting(XQscript.BreakpointError.class,
                String.format("Unable to create breakpoint at 0x%08x : Breakpoint error:\n"
                                + "Processor does not support hardware implemented breakpoint",
                        CODE + 8),
                () -> xq.CreateBreakpoint(HARDWARE, at), "hardware breakpoint");
        checks.equal(UNITS[2] | UNITS[3] << 16, core(chain, PACKED + 4).get("word"),
                "nothing planted");

        // A software breakpoint in the Vantle code: the core stops on the break unit the
        // debugger planted, and clearing it puts the code's unit back.
        String made = xq.CreateBreakpoint(SOFTWARE, String.format("0x%x", BREAK_AT));
        checks.equal(true, xq.Run(), "run to the software breakpoint");
        if (!BoardProcesses.halts(xq)) {
            checks.check(false, "the script sees the breakpoint's stop");
            xq.Stop();
            return;
        }
        Map<String, Long> hit = core(chain, PACKED);
        checks.equal(0L, hit.get("running"), "stopped at the breakpoint");
        checks.equal(BREAK_AT, hit.get("pc"), "where the breakpoint stopped the core");
        checks.equal(UNITS[0] | BREAK_UNIT << 16, hit.get("word"), "the planted break unit");
        Object[] hitStatus = (Object[]) xq.GetThreadStatus();
        checks.equal(BREAK_STOP_TEXT, hitStatus[4], "breakpoint stop text");
        checks.equal(made, String.valueOf(((Object[]) xq.GetTriggeredBreakpointID())[0]),
                "the breakpoint hit");
        xq.ClearBreakpoint(made);
        checks.equal(UNITS[0] | UNITS[1] << 16, core(chain, PACKED).get("word"),
                "the code's unit back");

        checks.equal(true, xq.Run(), "run to the Vantle breakpoint");
        if (!BoardProcesses.halts(xq)) {
            checks.check(false, "the script sees the stop");
            xq.Stop();
            return;
        }
        Map<String, Long> stopped = core(chain, PACKED);
        checks.equal(0L, stopped.get("running"), "the core stopped");
        checks.equal(STOP_AT, stopped.get("pc"), "where the core stopped");
        Object[] status = (Object[]) xq.GetThreadStatus();
        checks.equal(STOP_TEXT, status[4], "stop text");
        checks.equal(STOP_AT, number(status[6]), "stop address");
        checks.equal(STOP_AT, number(xq.ReadRegister("PC")), "PC at the breakpoint unit");
    }

    public static void main(String[] args) throws Exception {
        BoardProcesses.exerciseOnChain(
                "pyrn-java", XQPyrnChainStopTest::pyrnChain, XQPyrnChainStopTest::exercise);
    }
}
