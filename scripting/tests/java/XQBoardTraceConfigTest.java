import com.marlstone.XQscript.IIflowRev3;
import com.marlstone.XQscript.ITcbRev0;
import com.marlstone.XQscript.ITcbRev6;
import com.marlstone.XQscript.ITcbRevAll;
import com.marlstone.XQscript.ITcbRevSupport;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// The trace configuration objects from Java over XQ-sim serving the simulated board as a
// BusBlaster: the board's core has no trace logic, so no revision test answers true; a
// configuration object's edits reach the core when it is passed to SetTraceConfig and read back
// as words through GetTraceConfig; a mode outside the seven and an iFlowtrace mode filter are
// refused with their messages and change nothing.
public class XQBoardTraceConfigTest {
    private static final long[] IDCODES = {0x8A5C124FL};

    private static long word(XQ xq, int index) {
        return ((Number) ((Object[]) xq.GetTraceConfig())[index]).longValue();
    }

    private static String refusal(Runnable call) {
        try {
            call.run();
        } catch (XQscript.Error e) {
            return e.getMessage().split(" in parameter '")[0];
        }
        return "no error";
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String identifier = "BusBlaster trace-config-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            try {
                xq.AddTarget(identifier);
                xq.Stop();
                ITcbRevSupport support = xq.GetTraceSupport();
                checks.check(!support.isRev0() && !support.isRev1() && !support.isRev6()
                                 && !support.isIfRev2() && !support.isIfRev3(),
                             "no trace logic, no revision");
                checks.check(!support.isBcm() && !support.isIfRev0(), "never BCM or iFlowtrace 0");
                ITcbRev6 pd = support.getTcbRev6();
                checks.equal(0x443DL, word(xq, 0), "fresh word 0");
                pd.setEnableTrace(true);
                pd.setMode(ITcbRev0.Mode.PC_AND_STORE_ADDR_AND_DATA);
                pd.setClockRatio(ITcbRevAll.ClockRatios.CR_2_TO_1);
                pd.setTraceSpecificTc(3);
                checks.equal(0x443DL, word(xq, 0), "nothing stored before SetTraceConfig");
                xq.SetTraceConfig(pd);
                checks.equal(0xC43DL, word(xq, 0), "trace enabled");
                checks.equal(0x20004L, word(xq, 4), "clock ratio 2:1, sync period 4");
                checks.equal(21L, word(xq, 5), "store addresses and data");
                checks.equal(4L, word(xq, 7), "TC 3");
                checks.equal(ITcbRev0.Mode.PC_AND_STORE_ADDR_AND_DATA, pd.getMode(), "mode");
                checks.equal("Invalid value trace mode.", refusal(() -> pd.setMode(7)),
                             "mode 7 refused");
                checks.equal("Invalid value trace mode.", refusal(() -> pd.setMode(-1)),
                             "mode -1 refused");
                IIflowRev3 iflow = support.getIflowRev3();
                checks.equal("Invalid iFlowtrace options", refusal(() -> iflow.setKernel(true)),
                             "iFlowtrace has no mode filter");
                checks.equal(true, iflow.isEnableTrace(), "one support object, one set of words");
                xq.SetTraceConfig(iflow);
                checks.equal(21L, word(xq, 5), "the refusals changed nothing");
            } finally {
                xq.Disconnect();
            }
        });
        checks.finish();
    }
}
