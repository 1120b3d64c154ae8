import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.math.BigInteger;
import java.util.Arrays;

// XQ's address-range maps from Java over XQ-sim serving the simulated board: copies declared
// with MapAddressRange, read back through GetMapList, the refusals that change nothing, an unmap
// and ClearAddressRangeMaps.
public class XQBoardAddressMapsTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    private static BigInteger at(long address) {
        return BigInteger.valueOf(address);
    }

    private static String listing(XQ xq) {
        return Arrays.deepToString((Object[]) xq.GetMapList());
    }

    private static void maps(JavaChecks checks, XQ xq) {
        checks.equal("[]", listing(xq), "empty at first");
        checks.equal(true, xq.MapAddressRange(at(0x80001000L), at(0x80002000L), at(0x80100000L)),
                "mapped");
        checks.equal(true, xq.MapAddressRange(at(0x80001000L), at(0x80002000L), at(0x80040000L)),
                "mapped again");
        final String both = "[[[2147487744, 2147491840], [[2147745792, 2147749888], "
                + "[2148532224, 2148536320]]]]";
        checks.equal(both, listing(xq), "the source with its copies, sorted");
        checks.throwsExactly(XQscript.Error.class, "Failed to map address range",
                () -> xq.MapAddressRange(at(0x80005000L), at(0x80006000L), at(0x80100800L)),
                "onto a copy");
        checks.throwsExactly(XQscript.Error.class, "Failed to unmap address range",
                () -> xq.UnMapAddressRange(at(0x80001000L), at(0x80002000L)),
                "a source with copies");
        checks.throwsExactly(XQscript.Error.class, "Failed to unmap address range",
                () -> xq.UnMapAddressRange(at(0x80005000L), at(0x80006000L)), "never mapped");
        checks.equal(both, listing(xq), "refusals change nothing");
        checks.equal(true, xq.UnMapAddressRange(at(0x80040000L), at(0x80041000L)), "unmapped");
        checks.equal("[[[2147487744, 2147491840], [[2148532224, 2148536320]]]]", listing(xq),
                "one copy left");
        xq.ClearAddressRangeMaps();
        checks.equal("[]", listing(xq), "cleared");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext maps-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            checks.equal(1, ((Object[]) xq.AddTarget(identifier)).length, "scanned");
            maps(checks, xq);
            xq.Disconnect();
        });
        checks.finish();
    }
}
