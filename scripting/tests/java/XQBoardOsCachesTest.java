import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's TLB, OS awareness and overlay operations from Java over XQ-sim serving the simulated
// board, with the deliverable library: a TLB entry written reads back with its numbers,
// a range of entries comes as a list of entries, and a target without an OS debug stub or
// program files gives the answers that say so.
public class XQBoardOsCachesTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    private static void check(JavaChecks checks, XQ xq, String target) {
        // A 4 KiB page pair at virtual 0x40002000, ASID 5.
        long entrylo0 = 0x1234L << 6 | 3 << 3 | 0b110;
        long entrylo1 = 0x1235L << 6 | 3 << 3 | 0b110;
        long entryhi = 0x40002000L | 5;
        xq.WriteTLB(3, entrylo0, entrylo1, entryhi, 0);
        Object[] entry = (Object[]) xq.ReadTLB(3);
        checks.equal(5, entry.length, "five values");
        checks.equal(String.valueOf(entrylo0), entry[0].toString(), "EntryLo0");
        checks.equal(String.valueOf(entrylo1), entry[1].toString(), "EntryLo1");
        checks.equal(String.valueOf(entryhi), entry[2].toString(), "EntryHi");
        checks.equal("0", entry[3].toString(), "PageMask");
        checks.equal("0", entry[4].toString(), "GuestCtl1");
        Object[] range = (Object[]) xq.ReadTLBRange(2, 2, false);
        checks.equal(2, range.length, "two entries");
        checks.equal(entry[2].toString(), ((Object[]) range[1])[2].toString(), "second of range");

        checks.throwsExactly(XQscript.Error.class,
                "Unable to connect to debug stub, please check connection or debug stub "
                        + "version",
                () -> {
                    xq.EnableOSDebug(target);
                    return null;
                },
                "no debug stub");
        checks.equal(0, xq.SetOSFeature(target, 2, 0, 1), "an available feature that was off");
        checks.equal(1, xq.SetOSFeature(target, 2, 0, 0), "and was on");
        checks.throwsExactly(XQscript.InvalidArgError.class, "Invalid OS type in parameter 'OSType'",
                () -> xq.SetOSFeature(target, 10, 0, 1), "OS type outside 2 to 9");
        checks.equal(0, xq.GetOverlayAreaCount(), "no overlay areas");
        checks.equal("", xq.GetOverlayAreaString(0), "no area text");
        Object[] place = (Object[]) xq.GetOverlayInfoFromAddress(0x80000000L);
        checks.equal("-1 -1", place[0] + " " + place[1], "no overlay of the address");
        checks.equal(-1, xq.SetOverlayHandlingMode(target, 1), "OS status unknown");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "OverlayMode must be 0, 1 or 2 in parameter 'OverlayMode'",
                () -> xq.SetOverlayHandlingMode(target, 3), "mode outside 0 to 2");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext board-os-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            String target = ((String[]) xq.AddTarget(identifier))[0];
            check(checks, xq, target);
            xq.Disconnect();
        });
        checks.finish();
    }
}
