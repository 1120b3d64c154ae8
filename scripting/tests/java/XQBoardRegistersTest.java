import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's register operations from Java over XQ-sim serving the simulated board, with the deliverable
// library: a register written on the halted core reads back, a list read answers the same
// values, the naming answers reach Java as strings, and a register the thread does not have is
// refused with the operation's text.
public class XQBoardRegistersTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    private static long number(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    private static void exercise(JavaChecks checks, XQ xq, String identifier) {
        xq.AddTarget(identifier);
        xq.Run();
        checks.equal(true, xq.Stop(), "halted");
        checks.equal(true, xq.WriteRegister("r8", 0x600DF00DL), "written");
        checks.equal(0x600DF00DL, number(xq.ReadRegister("r8")), "read back");
        checks.equal(true, xq.WriteRegister("r9", "0x600DF00E"), "written from a text");
        Object[] values = (Object[]) xq.ReadRegisters(new String[] {"r8", "r9", "r0"});
        checks.equal(3, values.length, "three values");
        checks.equal(0x600DF00DL, number(values[0]), "r8 in the list");
        checks.equal(0x600DF00EL, number(values[1]), "r9 in the list");
        checks.equal(0L, number(values[2]), "r0 in the list");
        checks.check(xq.GetABI() instanceof String, "ABI name");
        checks.throwsExactly(XQscript.Error.class,
                "Unable to read register value no_such_register",
                () -> xq.ReadRegister("no_such_register"), "unknown register");
        xq.Disconnect();
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext board-registers-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> exercise(checks, xq, identifier));
        checks.finish();
    }
}
