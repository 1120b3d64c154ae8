import com.marlstone.XQscript.IMipsTrigger;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.math.BigInteger;

// The MIPS data triggers of the board's core from Java over XQ-sim, with the deliverable
// library: two objects of one comparator share its settings, a setting reaches the comparator's
// registers (read by XQtiny, a second client of the probe) only when the trigger is applied or
// switched, a setting the trigger refuses raises the trigger's own text, and the instruction
// comparators' triggers reach their registers the same way.
public class XQBoardMipsTriggersTest {
    private static final long[] IDCODES = {0x8A5C124FL};
    private static final long RAM = 0x80000100L;

    private static long register(XQtiny tiny, String name) {
        return ((Number) tiny.ReadRegister(name)).longValue() & 0xFFFFFFFFL;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        // A BusBlaster: the thread takes the core's comparators over.
        String identifier = "BusBlaster triggers-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.AddTarget(identifier);
            XQtiny tiny = new XQtiny(identifier);
            IMipsTrigger trigger = xq.GetMipsTrigger(1, 0);
            IMipsTrigger other = xq.GetMipsTrigger(1, 0);
            trigger.setAddrOffset(BigInteger.valueOf(RAM));
            trigger.setCycle(1);
            trigger.setAsid(0x1AB);
            checks.equal(BigInteger.valueOf(RAM), other.getAddrOffset(), "one comparator");
            checks.equal(0xAB, other.getAsid(), "the ASID's low byte");
            checks.equal(0L, register(tiny, "ejtag_dba0"), "nothing before it is applied");
            xq.ApplyMipsTrigger(trigger);
            checks.equal(RAM, register(tiny, "ejtag_dba0"), "the address applied");
            checks.equal(0x2000L, register(tiny, "ejtag_dbc0") & 0x3000L, "loads only");
            xq.EnableTrigger(other, true);
            checks.equal(1L, register(tiny, "ejtag_dbc0") & 5L, "break enabled");
            checks.equal(true, trigger.isEnable(), "enabled through the other object");
            xq.EnableTrigger(trigger, false);
            checks.equal(0L, register(tiny, "ejtag_dbc0") & 5L, "switched off");
            checks.throwsExactly(XQscript.Error.class,
                    "Invalid TriggerCycle for execution triggers", () -> {
                        trigger.setCycle(0);
                        return null;
                    }, "a refused cycle");
            // The instruction comparators have triggers too: a setting applied reaches IBA0.
            IMipsTrigger code = xq.GetMipsTrigger(0, 0);
            code.setAddrOffset(BigInteger.valueOf(RAM + 0x40));
            checks.equal(0L, register(tiny, "ejtag_iba0"), "no instruction address before");
            xq.ApplyMipsTrigger(code);
            checks.equal(RAM + 0x40, register(tiny, "ejtag_iba0"), "the instruction address");
            checks.throwsExactly(XQscript.InvalidArgError.class, "Invalid type or index",
                    () -> xq.GetMipsTrigger(0, 4), "past the instruction comparators");
            checks.throwsExactly(XQscript.InvalidArgError.class, "Invalid type or index",
                    () -> xq.GetMipsTrigger(2, 0), "no third kind");
            code.delete();
            trigger.delete();
            other.delete();
            xq.Disconnect();
        });
        checks.finish();
    }
}
