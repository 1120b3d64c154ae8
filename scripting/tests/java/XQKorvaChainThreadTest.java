import com.marlstone.XQscript.XQ;
import java.io.IOException;
import java.util.Map;

// A Korva 2.1 core of the chain model from Java over XQ-sim, with the deliverable library: the
// scan makes the core's thread of its own type, its registers read by name as the chain server
// was told, a software breakpoint plants its SWITCH break word where the core's program stops,
// the script sees that stop with its stop text and runs on to the next hit, clearing the
// breakpoint puts the program's word back, and single steps run one instruction each. What the
// core holds and where it stands are read from the chain server, the second path.
public class XQKorvaChainThreadTest {
    private static final long CODE = 0x10000000L;
    // Three increments of D0.0 by 1, 2 and 4, then a branch back three words to the start.
    private static final long[] PROGRAM = {0xA1000001L, 0xA1000002L, 0xA1000004L, 0xA3FFFFFDL};
    private static final long BREAK_AT = CODE + 8;
    // The SWITCH break word with the lowest break code, the first breakpoint's.
    private static final long FIRST_BREAK_WORD = 0xAFFF0000L;
    private static final int SOFTWARE = 0;
    // A stop on a software break word: a soft break (stop reason 10) ending the run request.
    private static final long SOFT_BREAK = 10;
    private static final String BREAK_STOP_TEXT = "RUN-INTERRUPTED [SOFT-BREAK]";
    // D0.0 at the first hit: the two increments before the break word; at the next, also the
    // increment the break word stands for and a round of the loop back to it.
    private static final long FIRST_HIT_COUNTER = 1 + 2;
    private static final long NEXT_HIT_COUNTER = FIRST_HIT_COUNTER + 4 + 1 + 2;
    // Core registers of thread 0 (unit, index, value): D0.1 (D0Ar6), D1.4 (D1RtP), A0.0 (A0StP).
    private static final Object[][] REGISTERS = {
        {"D0Ar6", 1, 1, 0x00C0FFEEL}, {"D1RtP", 2, 4, 0x0BADF00DL}, {"A0StP", 3, 0, 0x08001000L},
    };

    // The chain server with one Korva port naming a Korva 2.1 core (plug-and-play identity 4).
    static BoardProcesses.ChainServer korvaChain() throws IOException {
        StringBuilder tap = new StringBuilder("korva,pnp=4,corestatus=3,cap=0:12");
        for (int k = 0; k < PROGRAM.length; ++k) {
            tap.append(String.format(",mem=0x%x:0x%x", CODE + 4 * k, PROGRAM[k]));
        }
        tap.append(String.format(",reg=0:5:0:0x%x", CODE));
        for (Object[] r : REGISTERS) {
            tap.append(String.format(",reg=0:%d:%d:0x%x", r[1], r[2], r[3]));
        }
        return new BoardProcesses.ChainServer(tap.toString());
    }

    // The core as the chain server holds it: pc, running and the memory word at the address.
    static Map<String, Long> core(BoardProcesses.ChainServer chain, long address)
            throws IOException, InterruptedException {
        return chain.ask(String.format("korva 0x%x", address), "korva ", null, "its Korva core");
    }

    // Java's int is signed: a 32-bit word that arrives as an Integer is taken unsigned (a
    // conversion, not a mask); a Long is taken whole.
    static long number(Object value) {
        if (value instanceof Integer) {
            return Integer.toUnsignedLong((Integer) value);
        }
        return ((Number) value).longValue();
    }

    // The script sees the thread stopped (no stop asked for) at the break word, where the chain
    // server says the core stands.
    private static void hit(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain,
            String made, long counter, String round) throws Exception {
        if (!BoardProcesses.halts(xq)) {
            checks.check(false, round + ": the script sees the stop");
            xq.Stop();
            return;
        }
        Map<String, Long> core = core(chain, BREAK_AT);
        checks.equal(0L, core.get("running"), round + ": the program stopped");
        checks.equal(BREAK_AT, core.get("pc"), round + ": where the program stopped");
        checks.equal(FIRST_BREAK_WORD, core.get("word"), round + ": the planted break word");
        Object[] status = (Object[]) xq.GetThreadStatus();
        checks.equal(SOFT_BREAK, number(status[0]), round + ": stop reason");
        checks.equal(BREAK_STOP_TEXT, status[4], round + ": stop text");
        checks.equal(BREAK_AT, number(status[6]), round + ": stop address");
        checks.equal(BREAK_AT, number(xq.ReadRegister("PC")), round + ": PC at the break word");
        checks.equal(made, String.valueOf(((Object[]) xq.GetTriggeredBreakpointID())[0]),
                round + ": the breakpoint hit");
        checks.equal(counter, number(xq.ReadRegister("D0Re0")), round + ": D0Re0");
        checks.equal(PROGRAM[2], number(xq.ReadLong(BREAK_AT)), round + ": the script's word");
    }

    // Adds the chain's one core and selects it, checks the type the scan gave it, and stops it.
    static void selectStopped(JavaChecks checks, XQ xq, String identifier, String type,
            String what) {
        Object[] targets = (Object[]) xq.AddTarget(identifier);
        checks.equal(1, targets.length, "targets");
        xq.SelectTarget(targets[0].toString());
        checks.check(xq.GetScanTargetLog(identifier).contains(
                "Soc 0 Core 0 has processor type " + type + ", and is little endian.\n"), what);
        if (xq.IsRunning()) {
            xq.Stop();
        }
    }

    private static void exercise(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain,
            String identifier) throws Exception {
        selectStopped(checks, xq, identifier, "0x00001300(ZOV)", "the core's own type");
        for (Object[] r : REGISTERS) {
            checks.equal(r[3], number(xq.ReadRegister((String) r[0])), r[0] + " by name");
        }
        checks.equal(CODE, number(xq.ReadRegister("PC")), "PC");
        checks.equal(CODE, core(chain, CODE).get("pc"), "model PC");

        String made = xq.CreateBreakpoint(SOFTWARE, String.format("0x%x", BREAK_AT));
        checks.equal(true, xq.Run(), "run to the breakpoint");
        hit(checks, xq, chain, made, FIRST_HIT_COUNTER, "first hit");
        // Running on carries out the word the break word replaced and comes round to it again.
        checks.equal(true, xq.Run(), "run on past the breakpoint");
        hit(checks, xq, chain, made, NEXT_HIT_COUNTER, "next hit");
        xq.ClearBreakpoint(made);
        checks.equal(PROGRAM[2], core(chain, BREAK_AT).get("word"), "the program's word back");
        checks.equal(PROGRAM[2], number(xq.ReadLong(BREAK_AT)), "the script's view of the word");

        // Steps from the start: the PC each ends at and D0.0 then.
        checks.equal(true, xq.WriteRegister("PC", CODE), "PC written");
        checks.equal(true, xq.WriteRegister("D0Re0", 0L), "D0Re0 written");
        long[][] steps = {{CODE + 4, 1}, {CODE + 8, 3}, {CODE + 12, 7}, {CODE, 7}};
        for (long[] step : steps) {
            checks.equal(true, xq.Step(), "step to " + Long.toHexString(step[0]));
            checks.equal(step[0], core(chain, CODE).get("pc"), "model PC after the step");
            checks.equal(0L, core(chain, CODE).get("running"), "stopped after the step");
            checks.equal(step[1], number(xq.ReadRegister("D0Re0")), "D0Re0 after the step");
        }
    }

    public static void main(String[] args) throws Exception {
        BoardProcesses.exerciseOnChain(
                "korva-java", XQKorvaChainThreadTest::korvaChain, XQKorvaChainThreadTest::exercise);
    }
}
