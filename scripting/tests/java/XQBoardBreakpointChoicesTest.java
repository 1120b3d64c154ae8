import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.util.ArrayList;
import java.util.List;

// The complex-trigger choices of the board's MIPS32 core from Java over XQ-sim, with the
// deliverable library, beside what XQtiny (a second client of the probe) reads in the core's
// registers: every data comparator (DBS) can qualify instruction comparator 0, whose priming
// conditions are the four entries of its PrCndA register (its two writable PrCnd bits select
// one register), and the comparator counts of IBS and DBS size the choice table.
public class XQBoardBreakpointChoicesTest {
    private static final long[] IDCODES = {0x8A5C124FL};

    private static long register(XQtiny tiny, String name) {
        return ((Number) tiny.ReadRegister(name)).longValue() & 0xFFFFFFFFL;
    }

    // A choice list as "kind,index" texts.
    private static List<String> pairs(Object list) {
        List<String> texts = new ArrayList<>();
        for (Object entry : (Object[]) list) {
            Object[] pair = (Object[]) entry;
            texts.add(pair[0] + "," + pair[1]);
        }
        return texts;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "BusBlaster choices-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.AddTarget(identifier);
            XQtiny tiny = new XQtiny(identifier);
            long instruction = (register(tiny, "ejtag_ibs") >> 24) & 0xF;
            long data = (register(tiny, "ejtag_dbs") >> 24) & 0xF;
            List<String> qualifiers = new ArrayList<>();
            for (long d = 0; d < data; ++d) {
                qualifiers.add("2," + d);
            }
            checks.equal(qualifiers, pairs(xq.GetBreakpointChoices(1, 1, 0)),
                    "the data comparators qualify instruction comparator 0");
            long conditions = register(tiny, "ejtag_prcndai0");
            List<String> primed = new ArrayList<>();
            for (int entry = 0; entry < 4; ++entry) {
                long value = (conditions >> (8 * entry)) & 0xFF;
                primed.add(((value >> 4) & 3) + "," + (value & 0xF));
            }
            checks.equal(primed, pairs(xq.GetBreakpointChoices(2, 1, 0)),
                    "PrCndA lists the priming conditions");
            checks.equal(new ArrayList<String>(),
                    pairs(xq.GetBreakpointChoices(0, 2, (int) data)),
                    "no comparator past the data comparators");
            Object[] table = (Object[]) xq.GetComplexChoices(1);
            checks.equal(4, table.length, "the table's four rows");
            checks.equal((int) instruction, ((Object[]) table[1]).length,
                    "a qualified list per instruction comparator");
            checks.equal(qualifiers, pairs(((Object[]) table[1])[0]),
                    "the table's qualified list of comparator 0");
            xq.Disconnect();
        });
        checks.finish();
    }
}
