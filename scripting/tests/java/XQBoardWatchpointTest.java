import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;

// A watchpoint from Java over XQ-sim serving the simulated board running the demo program (each
// call of demo_tick counts demo_counter up by one), with the deliverable library: a watch of
// demo_counter's stores for one value is set on the core's data comparator (address, value and
// access kind read back by XQtiny, a second client of the probe), lets the stores of the values
// below it pass and stops the core at the store of that value; the breakpoint is named as the
// one that stopped it, the counter read back through both clients holds the value before it,
// one step carries out the store; cleared, the comparator is off and the core runs on.
public class XQBoardWatchpointTest {
    private static final long[] IDCODES = {0x8A5C124FL};
    private static final int WATCH = 1;
    private static final int STORES = 2;
    private static final long NO_LOAD = 1L << 12;
    private static final long NO_STORE = 1L << 13;
    private static final long BREAK_ENABLE = 1L;
    private static final long VALUE = 6;

    // The probe these tests reach the board by: the one place that names its kind.
    private static String probe() {
        return "BusBlaster watch-java-" + ProcessHandle.current().pid();
    }

    private static long register(XQtiny tiny, String name) {
        return ((Number) tiny.ReadRegister(name)).longValue() & 0xFFFFFFFFL;
    }

    private static long word(XQtiny tiny, long address) {
        return ((Number) tiny.ReadMemory(address, 4)).longValue() & 0xFFFFFFFFL;
    }

    private static long word(XQ xq, long address) {
        return ((Number) xq.ReadLong(address)).longValue() & 0xFFFFFFFFL;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String elf = BoardProcesses.programElf("demo");
        long counter = BoardProcesses.symbol(elf, "demo_counter");
        String identifier = probe();
        BoardProcesses.whileServed(IDCODES, elf, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            checks.equal(true, xq.Stop(), "stopped");
            xq.LoadProgramFileEx(elf, false, 0x2);
            XQtiny tiny = new XQtiny(identifier);
            // The program counts on from 0.
            xq.WriteLong(counter, 0);
            String made = xq.CreateBreakpoint(WATCH, counter);
            xq.SetWatchBreakpointParameters(made, true, Long.toString(VALUE), 0, 4, STORES);
            checks.equal("", xq.GetLastBreakpointError(made), "set");
            checks.equal(counter, register(tiny, "ejtag_dba0"), "the comparator's address");
            checks.equal(VALUE, register(tiny, "ejtag_dbv0"), "the comparator's value");
            long control = register(tiny, "ejtag_dbc0");
            checks.equal(NO_LOAD | BREAK_ENABLE, control & (NO_LOAD | NO_STORE | BREAK_ENABLE),
                    "stores only, break enabled");
            checks.equal(true, xq.Run(), "runs to the store");
            checks.check(BoardProcesses.halts(xq), "halted at the store");
            Object[] triggered = (Object[]) xq.GetTriggeredBreakpointID();
            checks.equal(made, triggered[0], "the watch stopped the core");
            // The stores of the values below it passed; the store of it waits.
            checks.equal(VALUE - 1, word(xq, counter), "the counter before the store");
            checks.equal(VALUE - 1, word(tiny, counter), "the counter past XQ");
            xq.ClearBreakpoint(made);
            checks.equal(0L, register(tiny, "ejtag_dbc0") & BREAK_ENABLE, "cleared");
            checks.equal(true, xq.Step(), "steps the store");
            checks.equal(VALUE, word(tiny, counter), "the store of the value");
            checks.equal(true, xq.Run(), "runs on");
            checks.equal(true, xq.IsRunning(), "running without the watch");
            xq.Stop();
            checks.check(word(tiny, counter) > VALUE, "counted on past the value");
            tiny.delete();
            xq.Disconnect();
        });
        checks.finish();
    }
}
